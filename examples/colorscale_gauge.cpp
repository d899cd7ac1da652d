// Colour scales and gauges: a horizontal colour legend with its crosshair, a
// vertical one in other colours, and four gauges (a fixed dial with a dual
// colour band, a moving dial with a thread, a logarithmic dial with a band,
// and a disabled one), composed into one picture:  colorscale_gauge [folder]
#include <cstdio>
#include <exception>
#include <string>

#include "qel/charts/Qel_colorscale.h"
#include "qel/charts/Qel_gauge.h"
#include "qel/core/Qel_qelcolors.h"
#include "qel/platform/Graphics.h"
#include "picture_output.h"

using namespace qel;

namespace {

void Fonts(TControl& c) {
  c.Font().SetName("DejaVu Sans");
  c.Font().SetSize(8);
  c.Font().SetColor(clBlack);
}

}  // namespace

int main(int argc, char** argv) try {
  const TPictureOutput out(argc, argv);
  TBitmap picture;
  picture.SetSize(640, 330);
  TCanvas& pc = picture.Canvas();
  pc.Brush().SetColor(clWhite);
  pc.FillRect(TRect(0, 0, 640, 330));

  // A temperature legend: blue to red, the crosshair at 21.5 degrees.
  TColorScale legend(nullptr);
  Fonts(legend);
  legend.SetBounds(0, 0, 420, 80);
  const TColor cold[] = {0xFF0000, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x0000FF};
  legend.ColorArray->FillByInterpolation(0, cold);
  legend.SetScaleRange(-10, 40);
  legend.SetCaption("temperature / \xC2\xB0" "C");
  legend.SetCaptionSize(9);
  legend.SetCaptionPosY(6);
  legend.SetMarginTop(26);
  legend.SetMarginBottom(26);
  legend.CrossHair().SetPosX(21.5);
  legend.SetMinTicks(5);
  legend.Paint();
  legend.CopyToBitMap(&picture, 10, 10);

  // A vertical legend of ten bands, the colours ending inside the axis.
  TColorScale bands(nullptr);
  Fonts(bands);
  bands.SetOrientation(csoVertical);
  bands.SetBounds(0, 0, 170, 310);
  bands.SetMarginTop(34);
  bands.SetMarginBottom(14);
  bands.SetMarginLeft(20);
  bands.SetMarginRight(90);
  bands.SetCaption("depth / m");
  bands.SetCaptionSize(9);
  bands.SetCaptionPosX(14);
  const TColor sea[] = {0x402000, 0xC08000, 0xF0E0A0};
  bands.ColorArray->FillByInterpolation(9, sea);
  bands.SetScaleRangeLow(0);
  bands.SetScaleRangeHigh(500);
  bands.SetColorLow(50);
  bands.SetColorHigh(450);
  bands.SetExtendColors(true);
  bands.CrossHair().SetMode(chOff);
  bands.Paint();
  bands.CopyToBitMap(&picture, 460, 10);

  struct Spec {
    const char* caption;
    TGaugeIndexMode index;
    TGaugeBackground bg;
    bool fixed, log, enabled;
    double min, max, value;
    int ticks;
  };
  const Spec gauges[] = {
      // The ends of each range lie a little beyond the outer labels, which
      // sit centred on their ticks and would otherwise touch the frame.
      {"pressure / bar", gimDualColorBand, gbVertMidBand, true, false, true, -14, 14, 6.5, 3},
      {"heading / deg", gimThread, gbVertGrad, false, false, true, 0, 60, 45, 3},
      {"flow / (l/min)", gimBand, gbHorizGrad, true, true, true, 0.4, 3000, 200, 3},
      {"disabled", gimTriangle, gbVertGrad, true, false, false, -14, 14, 3, 3},
  };
  for (int i = 0; i < 4; ++i) {
    const Spec& s = gauges[i];
    TScaleGauge g(nullptr);
    Fonts(g);
    g.SetBounds(0, 0, 210, 100);
    g.SetMarginTop(28);
    g.SetMarginLeft(14);
    g.SetMarginRight(14);
    g.SetMarginBottom(14);
    g.SetMin(s.min);
    g.SetMax(s.max);
    g.SetLogarithmic(s.log);
    g.SetFixedDial(s.fixed);
    g.SetIndexMode(s.index);
    g.SetBackground(s.bg);
    g.SetColorBg1(0xD8D8D8);
    g.SetColorBg2(0xFFFFFF);
    g.SetColorIndex1(0x0000C0);
    g.SetColorIndex2(0x00A000);
    g.SetMinTicks(s.ticks);
    g.SetCaption(s.caption);
    g.SetCaptionSize(9);
    g.SetCaptionPosX(14);
    g.SetCaptionPosY(7);
    g.SetValue(s.value);
    if (s.index == gimDualColorBand) g.SetGaugeZero(0);
    g.SetEnabled(s.enabled);
    pc.Draw(10 + (i % 2) * 220, 100 + (i / 2) * 110, g.Image());
  }

  out.Save(picture, "colorscale_gauge.png");
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "colorscale_gauge: %s\n", e.what());
  return 1;
}
