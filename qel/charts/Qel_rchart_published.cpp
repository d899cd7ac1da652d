// The published chart and the chart's copies: bitmaps, BMP files, the
// clipboard and the printer.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "qel/charts/Qel_rchart.h"
#include "qel/platform/Clipbrd.h"
#include "qel/platform/Printers.h"
#include "qel/platform/Streams.h"
#include "qel/platform/System.h"

namespace qel {

void TRChart::CreateWnd() {
  TCustomRChart::CreateWnd();
  FSuppressPaint = false;  // directly: the first paint message draws the chart
}

// Renders through the chart's own ChartBmp and GrafBmp, copies the result to Target, then puts the
// saved images and the flag back.
void TCustomRChart::RenderCopy(TBitmap& Target, bool DataAreaOnly, bool Monochrome, bool CrossHairs) {
  // The images of the last paint serve the crosshair moves: they come back
  // unchanged.
  TBitmap chartImage, plotImage;
  chartImage.CopyFrom(*ChartBmp);
  plotImage.CopyFrom(*GrafBmp);
  // A plot that caches its image (the contour plot) renders the copy afresh;
  // its cache for the screen keeps its state.
  const bool invalid = FInvalidDataBmp;
  FInvalidDataBmp = true;
  BuildImages(Monochrome, true);
  if (DataAreaOnly) {
    Target.CopyFrom(*GrafBmp);
    // Target begins at the plot's corner here, so the rims are passed as offsets; the full copy
    // below begins at the chart's corner and passes 0, 0.
    if (CrossHairs) DrawCrossHairs(RcLRim, RcTRim, Target);
  } else {
    ChartBmp->Canvas().Draw(RcLRim, RcTRim, *GrafBmp);
    Target.CopyFrom(*ChartBmp);
    if (CrossHairs) DrawCrossHairs(0, 0, Target);
  }
  ChartBmp->CopyFrom(chartImage);
  GrafBmp->CopyFrom(plotImage);
  FInvalidDataBmp = invalid;
}

void TCustomRChart::CopyToBitmap(TBitmap& ABitmap, bool BlkWhite, bool IncludeCrossHairs) {
  RenderCopy(ABitmap, false, BlkWhite, IncludeCrossHairs);
}

void TCustomRChart::CopyToBitmapDAOnly(TBitmap& ABitmap, bool BlkWhite, bool IncludeCrossHairs) {
  RenderCopy(ABitmap, true, BlkWhite, IncludeCrossHairs);
}

void TCustomRChart::CopyToBMP(const std::string& FName, bool BlkWhite) {
  TBitmap picture;
  CopyToBitmap(picture, BlkWhite);
  // Rendered and encoded before the file is opened, so an exception in either step leaves a file
  // already at FName as it was.
  const std::vector<uint8_t> bytes = EncodeBMP(picture);
  TFileStream f(FName, fmCreate);
  f.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TCustomRChart::CopyToClipboard(bool BlkWhite, bool IncludeCrossHairs) {
  TBitmap picture;
  CopyToBitmap(picture, BlkWhite, IncludeCrossHairs);
  Clipboard().Assign(picture);
}

void TCustomRChart::CopyToClipboardDAOnly(bool BlkWhite, bool IncludeCrossHairs) {
  TBitmap picture;
  CopyToBitmapDAOnly(picture, BlkWhite, IncludeCrossHairs);
  Clipboard().Assign(picture);
}

void TCustomRChart::CopyToClipboardWMF(bool) { throw EQELRChartError("Metafiles are not supported"); }

void TCustomRChart::CopyToWMF(const std::string&, bool) { throw EQELRChartError("Metafiles are not supported"); }

// x and y go in as the top left corner in printer dots and come back as the bottom right corner of
// the printed picture.
void TCustomRChart::CopyToOpenPrinter(int32_t& x, int32_t& y, double ScaleF, bool BlkWhite) {
  TPrinter& printer = Printer();
  if (!printer.Printing()) throw EPrinter("Printing not in progress");
  if (!(ScaleF > 0)) ScaleF = 1;  // NaN too
  // Limits infinity as well; zero, negative and NaN scales have already become 1.
  ScaleF = std::min(ScaleF, 100.0);
  TBitmap picture;
  CopyToBitmap(picture, BlkWhite);
  // Counts 96 chart pixels to the inch: at 600 dots per inch and scale 1 this is 6.25, so a
  // picture 400 pixels wide takes 2500 dots.
  const double dots = ScaleF * printer.Resolution() / 96.0;
  // The sum is formed in double and clamped on conversion, so a large x or scale cannot overflow
  // int32_t.
  const int32_t right = ClampToInt<int32_t>(x + std::nearbyint(picture.Width() * dots));
  const int32_t bottom = ClampToInt<int32_t>(y + std::nearbyint(picture.Height() * dots));
  printer.Canvas().StretchDraw(TRect(x, y, right, bottom), picture);
  x = right;
  y = bottom;
}

void TCustomRChart::PrintIt(double ScaleF, bool BlkWhite) {
  TPrinter& printer = Printer();
  // The job must be open first, as CopyToOpenPrinter throws when no printing is in progress.
  printer.BeginDoc();
  try {
    int32_t x = 0, y = 0;
    CopyToOpenPrinter(x, y, ScaleF, BlkWhite);
  } catch (...) {
    // A failed page cancels the job and the caller still gets the exception; EndDoc is reached
    // only on success.
    printer.Abort();
    throw;
  }
  printer.EndDoc();
}

}  // namespace qel
