// Draws a box plot of a data table with twelve columns and saves it as PNG,
// printing the file's full path; on a desktop and without a folder it shows
// the plot in a window instead:
//   box_plot [folder]
// The table holds a year of daily maximum temperatures, one column per month
// (a seasonal mean plus reproducible noise, with a few hot and cold spells).
// Each box spans the quartiles with the median as a line across it, the
// whiskers reach the extremes (marked), short lines mark the 10th and 90th
// percentiles and a blue mark the mean; a dotted grid runs across the values
// at the labelled ticks.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "qel/analysis/Qel_datatable.h"
#include "qel/charts/Qel_boxplot.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/platform/Forms.h"
#include "picture_output.h"

using namespace qel;

namespace {

// A small generator of its own, so that the picture is the same on every run.
class TNoise {
 public:
  double Uniform() {
    FState = FState * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(FState >> 11) / 9007199254740992.0;
  }
  double Normal() {
    const double u = 1.0 - Uniform(), v = Uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
  }

 private:
  uint64_t FState = 0x5DEECE66DULL;
};

}  // namespace

int main(int argc, char** argv) {
  const TPictureOutput out(argc, argv);
  try {
    TBoxPlot plot(nullptr);
    TFont font;
    font.SetName("DejaVu Sans");
    font.SetSize(8);
    font.SetColor(clBlack);
    plot.Font().Assign(&font);
    plot.SetMarginLeft(64);
    plot.SetMarginRight(24);
    plot.SetMarginTop(36);
    plot.SetMarginBottom(24);
    plot.SetBounds(0, 0, 720, 420);
    plot.SetWindColor(clWhite);
    plot.SetChartColor(clWhite);
    plot.SetGridColor(0xB0B0B0);
    plot.Scale1Y().SetFont(font);
    plot.Scale1Y().SetColorScale(clBlack);
    plot.Scale1Y().SetDecPlaces(0);
    plot.Scale1Y().SetCaption("temperature / \xC2\xB0" "C");
    plot.Scale1Y().SetCaptionAlignment(taLeftJustify);
    plot.Scale1Y().SetCaptionPosX(-56);
    plot.Scale1Y().SetCaptionPosY(-22);
    plot.SetChartCaption("Daily maximum temperature by month");

    // the look of the boxes and captions
    plot.SetShow90Perc(true);
    plot.SetGridStyle(bpgsDotLines);
    plot.SetGridDy(10);  // at the labelled ticks only
    plot.SetColorBody(0xF0DCC8);
    plot.SetColorLines(0x503C28);
    plot.SetColorMedian(0x503C28);
    plot.SetSymbolMin(3);
    plot.SetSymbolMax(3);
    plot.SetBoxWidth(0.6);
    TBoxPlotLabel captions;
    captions.SetPosition(6);
    captions.SetColorBkg(clWhite);
    captions.SetColorBorder(0xB0B0B0);
    TFont bold;
    bold.Assign(&font);
    bold.SetStyle({fsBold});
    captions.SetFont(&bold);
    captions.SetShadowDx(0);
    captions.SetShadowDy(0);
    plot.SetLabels(captions);

    // a year of daily maxima, one column per month
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    TDataTable& table = *plot.Data();
    table.Resize(12, 31);
    TNoise noise;
    for (int32_t m = 1; m <= 12; ++m) {
      table.SetColName(m, kMonths[m - 1]);
      const double mean = 14.5 - 11.0 * std::cos(6.283185307179586 * (m - 0.6) / 12.0);
      const double spread = 3.0 + 1.2 * std::sin(6.283185307179586 * m / 12.0);
      for (int32_t d = 1; d <= 31; ++d) {
        if (d > kDays[m - 1]) {
          table.SetCellState(m, d, 0x02);  // no such day
          continue;
        }
        double t = mean + spread * noise.Normal();
        if (noise.Uniform() < 0.04) t += (m >= 5 && m <= 8 ? 7.0 : -6.0) * noise.Uniform();  // spells
        table.NumericData()->SetElem(m, d, std::round(t * 10) / 10);
      }
    }

    // the window: statistics, items and captions, then a range to fit them
    plot.HandleNeeded();
    plot.AutoRange(10);
    plot.Paint();
    if (out.Window())
      return TPictureOutput::Show("Box plot", 720, 420, 520, 300, {&plot},
                                  [&](int32_t W, int32_t H) { plot.SetBounds(0, 0, W, H); });
    out.Save(plot.ChartBitmap(), "box_plot.png");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "box_plot: %s\n", e.what());
    return 1;
  }
  return 0;
}
