// The indicator controls in several configurations, each picture a form that
// holds them: indicators [folder]
//   indicators_meters.png    six analog meters, one per dial layout
//   indicators_displays.png  numeric labels, seven-segment and dot-matrix
//                            displays
#include <cstdio>
#include <string>

#include "qel/controls/Qel_meter.h"
#include "qel/platform/Forms.h"

using namespace qel;

namespace {

void Fonts(TControl& c) {
  c.Font().SetName("DejaVu Sans");
  c.Font().SetSize(8);
  c.Font().SetColor(clBlack);
}

void Meters(const std::string& file) {
  TForm form(nullptr);
  form.SetColor(0xF0F0F0);
  form.SetBounds(0, 0, 3 * 297 + 40, 2 * 209 + 30);
  struct Spec {
    TMeterLayout layout;
    const char* caption;
    double min, max, value, low, high;
    bool log, sectors;
    int ticks, decimals;
  };
  const Spec specs[] = {
      {mlCirc90, "mlCirc90", 0, 100, 50, 20, 80, false, false, 4, 0},
      {mlCirc120, "pressure / bar", 0, 1, 0.82, 0.2, 0.75, false, true, 3, 1},
      {mlCirc180, "mlCirc180", -40, 40, -12, -20, 25, false, true, 4, 0},
      {mlCirc270, "flow / (l/h)", 1, 1000, 260, 3, 500, true, true, 3, 0},
      {mlCirc300, "rpm x 1000", 0, 8, 6.3, 1, 6, false, true, 8, 0},
      {mlCirc360, "mlCirc360", 0, 360, 135, 0, 270, false, false, 8, 0},
  };
  for (int i = 0; i < 6; ++i) {
    const Spec& s = specs[i];
    auto* m = new TMeter(&form);
    m->SetParent(&form);
    Fonts(*m);
    m->SetBounds(10 + (i % 3) * 307, 10 + (i / 3) * 219, 297, 209);
    m->SetMeterLayout(s.layout);
    m->SetMeterMinValue(s.min);
    m->SetMeterMaxValue(s.max);
    m->SetLogarithmic(s.log);
    m->SetThresholdHigh(s.high);
    m->SetThresholdLow(s.low);
    m->SetMeterNrTicks(s.ticks);
    m->SetMeterDecPlaces(s.decimals);
    m->SetScaleBkVisible(s.sectors);
    m->SetScaleBkWidth(12);
    m->SetCaption(s.caption);
    m->SetValue(s.value);
  }
  TBitmap shot;
  form.PaintTo(shot);
  shot.SaveToFile(file);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : ".";
  Meters(folder + "/indicators_meters.png");
  std::printf("indicators drawn into %s\n", folder.c_str());
  return 0;
}
