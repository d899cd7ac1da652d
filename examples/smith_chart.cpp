// Plots the input impedance of a load seen through a piece of transmission
// line on a Smith chart and saves it as PNG, printing the file's full path;
// on a desktop and without a folder it shows the chart in a window instead:
//   smith_chart [folder]
// The load is a 25 ohm resistor in series with 8 nH and 3.2 pF (resonant near
// 1 GHz) at the end of 3 cm of 50 ohm line (wave speed 2e8 m/s).  The locus
// runs from 0.5 to 1.5 GHz with a mark every 100 MHz; the dashed circle is
// the standing-wave ratio 2 (|g| = 1/3), inside which the load is matched well
// enough for most transmitters.
#include <charconv>
#include <cmath>
#include <complex>
#include <cstdio>
#include <exception>
#include <numbers>
#include <string>

#include "qel/charts/Qel_rchart.h"
#include "picture_output.h"

using namespace qel;

namespace {

// The reflection coefficient at the line's input, at frequency f (Hz).
std::complex<double> InputReflection(double f) {
  const double z0 = 50, r = 25, l = 8e-9, c = 3.2e-12, len = 0.03, v = 2e8;
  const double w = 2 * std::numbers::pi * f;
  const std::complex<double> zl(r, w * l - 1 / (w * c));
  const std::complex<double> gl = (zl - z0) / (zl + z0);
  return gl * std::polar(1.0, -2 * w / v * len);
}

}  // namespace

int main(int argc, char** argv) {
  const TPictureOutput out(argc, argv);
  try {
    TSmithChart chart(nullptr);
    TFont font;
    font.SetName("DejaVu Sans");
    font.SetSize(8);
    font.SetColor(0x404040);
    chart.Font().Assign(&font);
    font.SetColor(clBlack);
    chart.SetTextFont(font);
    chart.SetMarginLeft(16);
    chart.SetMarginRight(16);
    chart.SetMarginTop(40);
    chart.SetMarginBottom(16);
    chart.SetBounds(0, 0, 640, 664);  // a square plot area
    chart.SetWindColor(clWhite);
    chart.SetChartColor(clWhite);
    chart.SetRangeXLow(-1.16);
    chart.SetRangeXHigh(1.16);
    chart.CenterChart();
    chart.SetChartCaption("Input impedance of a series RLC load through 3 cm of 50 ohm line, 0.5 to 1.5 GHz");
    chart.SetCaptionAnchorHoriz(cahChartCenter);
    chart.SetCaptionAlignment(taCenter);
    chart.SetCaptionPosY(-28);

    // standing-wave ratio 2
    chart.SetDataColor(0x808000);
    chart.SetPenStyle(psDash);
    chart.SetTransparentItems(true);
    chart.Ellipse(0.0, 0.0, 1.0 / 3, 1.0 / 3);
    chart.SetPenStyle(psSolid);
    chart.SetTransparentItems(false);
    chart.Text(0.0, -1.0 / 3, 8, "VSWR 2", 0, 9, taCenter);

    // the locus
    chart.SetDataColor(0x1830C0);
    chart.SetLineWidth(2);
    for (int i = 0; i <= 500; ++i) {
      const std::complex<double> g = InputReflection(0.5e9 + i * 2e6);
      if (i == 0)
        chart.MoveTo(g.real(), g.imag());
      else
        chart.DrawTo(g.real(), g.imag());
    }
    chart.SetLineWidth(1);
    chart.SetDataColor(clBlack);
    for (int i = 0; i <= 10; ++i) {
      const double f = 0.5e9 + i * 1e8;
      const std::complex<double> g = InputReflection(f);
      chart.MarkAt(g.real(), g.imag(), 16);
      if (i % 2 == 0) {
        char buf[16];
        const auto end = std::to_chars(buf, buf + sizeof buf, f / 1e9, std::chars_format::fixed, 1).ptr;
        const std::string text = std::string(buf, end) + " GHz";
        // outwards from the centre of the curl
        const std::complex<double> d = g - std::complex<double>(0.05, -0.05);
        const int dx = static_cast<int>(std::lround(16 * d.real() / std::abs(d)));
        const int dy = static_cast<int>(std::lround(-12 * d.imag() / std::abs(d)));
        chart.Text(g.real(), g.imag(), 8, text, dx, dy, dx < -4 ? taRightJustify : dx > 4 ? taLeftJustify : taCenter);
      }
    }

    chart.SetSuppressPaint(false);
    chart.Paint();
    if (out.Window())
      return TPictureOutput::Show("Smith chart", 640, 664, 500, 480, {&chart}, [&](int32_t W, int32_t H) {
        chart.SetBounds(0, 0, W, H);
        chart.CenterChart();
      });
    out.Save(chart.ChartBitmap(), "smith_chart.png");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "smith_chart: %s\n", e.what());
    return 1;
  }
  return 0;
}
