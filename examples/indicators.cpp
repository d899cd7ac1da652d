// The indicator controls in several configurations, each picture a form that
// holds them: indicators [folder]
//   indicators_meters.png    six analog meters, one per dial layout
//   indicators_displays.png  numeric labels, seven-segment and dot-matrix
//                            displays
// Each form is laid out for its first size, its least.
// On a desktop and without a folder both forms open as windows: a press or
// a drag on a dial moves its needle there (a drag past an end of the scale
// to that end), the first dot matrix scrolls and the time stands on a
// seven-segment display; closing the meters ends it.  Without a window the
// run checks such drags, also fast ones that leave the dial at once; it
// names what failed and ends with status 1.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "qel/controls/Qel_meter.h"
#include "qel/controls/Qel_numlab.h"
#include "qel/controls/Qel_rasterlab.h"
#include "qel/controls/Qel_sevenseg.h"
#include "qel/platform/Forms.h"
#include "qel/platform/SysUtils.h"
#include "least_size.h"
#include "picture_output.h"
#include "temp_folder.h"

using namespace qel;

namespace {

void Fonts(TControl& c, TColor Color = clBlack) {
  c.Font().SetName("DejaVu Sans");
  c.Font().SetSize(8);
  c.Font().SetColor(Color);
}

// A round cap for the pivot: black is where the dial shows through.
std::string MakeAnchorPicture(const std::string& Folder) {
  TBitmap b(36, 36);
  TCanvas& c = b.Canvas();
  c.Brush().SetColor(clBlack);
  c.FillRect(Rect(0, 0, 36, 36));
  c.Pen().SetColor(0x404040);
  c.Brush().SetColor(0x909090);
  c.Ellipse(1, 1, 35, 35);
  c.Pen().SetColor(0xB0B0B0);
  c.Brush().SetColor(0xD8D8D8);
  c.Ellipse(8, 8, 28, 28);
  c.Pen().SetColor(clWhite);
  c.Brush().SetColor(clWhite);
  c.Ellipse(12, 11, 18, 17);
  b.SetPixelFormat(pf24bit);
  const std::string file = Folder + "/anchor.bmp";
  b.SaveToFile(file);
  return file;
}

TMeter* NewMeter(TForm& form, int i) {
  auto* m = new TMeter(&form);
  m->SetParent(&form);
  Fonts(*m);
  m->FontCaption().Assign(&m->Font());
  m->SetBounds(10 + (i % 3) * 307, 10 + (i / 3) * 219, 297, 209);
  m->NeedleLayout().SetThickness(3);
  m->NeedleLayout().SetHeadSize(14);
  m->NeedleLayout().SetHeadMidLeng(12);
  m->NeedleLayout().SetColorBody(0x2020D0);
  m->NeedleLayout().SetColorOutline(0x101060);
  m->SetScaleBkWidth(9);
  return m;
}

void BuildMeters(TForm& form) {
  form.SetCaption("Meters");
  form.SetColor(0xF0F0F0);
  form.SetBounds(0, 0, 3 * 307 + 10, 2 * 219 + 10);
  form.SetMinSize(form.Width(), form.Height());  // laid out for its first size, its least

  TMeter* m = NewMeter(form, 0);  // a plain 90-degree dial with its sectors
  m->SetMeterMaxValue(100);
  m->SetThresholdHigh(80);
  m->SetThresholdLow(20);
  m->SetMeterNrTicks(4);
  m->SetMeterDecPlaces(0);
  m->SetScaleBkVisible(true);
  m->SetCaption("load / %");
  m->NeedleLayout().SetShadowDx(-3);
  m->NeedleLayout().SetShadowDy(-3);
  m->NeedleLayout().SetShadowColor(0xB0B0B0);
  m->SetValue(86);

  m = NewMeter(form, 1);  // 120 degrees, the high lamp lit
  m->SetMeterMaxValue(10);
  m->SetThresholdHigh(8);
  m->SetThresholdLow(0);
  m->SetScaleBkVisible(true);
  m->SetColorSclBkNorm(0xD0E8D0);
  m->SetColorSclBkHigh(0x6060F0);
  m->SetMeterDecPlaces(0);
  m->SetFrameStyle(fsLowered);
  m->SetCaption("p / bar");
  m->SetValue(8.6);

  m = NewMeter(form, 2);  // 180 degrees with a second needle
  m->SetMeterLayout(mlCirc180);
  m->SetMeterMinValue(-40);
  m->SetMeterMaxValue(40);
  m->SetMeterNrTicks(4);
  m->SetMeterDecPlaces(0);
  m->SetThresholdHigh(30);
  m->SetThresholdLow(-30);
  m->SetCaption("\xC2\xB0" "C");
  m->NeedleLayoutSec().SetVisible(true);
  m->NeedleLayoutSec().SetColorBody(0xE0A000);
  m->NeedleLayoutSec().SetColorOutline(0x705000);
  m->NeedleLayoutSec().SetThickness(3);
  m->NeedleLayoutSec().SetPercentNeedleLength(70);
  m->SetValueSec(-18);
  m->SetValue(12.5);

  m = NewMeter(form, 3);  // logarithmic over three decades
  m->SetMeterLayout(mlCirc270);
  m->SetMeterMaxValue(1000);
  m->SetMeterMinValue(1);
  m->SetLogarithmic(true);
  m->SetThresholdHigh(500);
  m->SetThresholdLow(3);
  m->SetMeterDecPlaces(0);
  m->SetMeterShortTicks(false);
  m->SetScaleBkVisible(true);
  m->SetCaption("flow / (l/h)");
  m->SetValue(260);

  m = NewMeter(form, 4);  // a dark dial under an anchor picture
  const TTempFolder scratch("qel_indicators");
  const std::string anchor = MakeAnchorPicture(scratch.Path());
  m->SetMeterLayout(mlCirc300);
  m->SetMeterMaxValue(8);
  m->SetMeterNrTicks(8);
  m->SetMeterDecPlaces(0);
  m->SetThresholdHigh(6.5);
  m->SetThresholdLow(0);
  m->SetScaleBkVisible(true);
  m->SetScaleBkWidth(6);
  m->SetColorBakG(0x302018);
  m->SetColorScale(clWhite);
  m->SetColorSclBkNorm(0x302018);
  m->SetColorSclBkHigh(0x2020E0);
  m->Font().SetColor(clWhite);
  m->SetFontCaption(m->Font());
  m->SetColorCover(0x605048);
  m->SetFrameStyle(fsEmbossed);
  m->SetLimWatchLowOn(false);
  m->SetCaption("rpm x 1000");
  m->NeedleLayout().SetColorBody(0x00A0FF);
  m->NeedleLayout().SetColorOutline(0x0060C0);
  m->SetAnchorImage(anchor);
  m->SetValue(5.8);

  m = NewMeter(form, 5);  // a stopwatch: the full circle with a lap needle
  m->SetMeterLayout(mlCirc360);
  m->SetMeterMaxValue(60);
  m->SetMeterNrTicks(6);
  m->SetMeterDecPlaces(0);
  m->SetLimWatchHighOn(false);
  m->SetLimWatchLowOn(false);
  m->SetAnchorSize(8);
  m->SetCaption("s");
  m->NeedleLayout().SetThickness(2);
  m->NeedleLayoutSec().SetVisible(true);
  m->NeedleLayoutSec().SetColorBody(0x30A030);
  m->NeedleLayoutSec().SetThickness(2);
  m->NeedleLayoutSec().SetPercentNeedleLength(80);
  m->SetValueSec(21.5);
  m->SetValue(47);
}

// A press on a dial's scale moves its needle there, and so does the drag that
// follows; where the pointer leaves the scale's angle, the needle stands at
// the end on the pointer's side of the pivot (the low end left of it), so
// that a fast drag past an end reaches it.
void Draggable(TMeter* m) {
  auto dragging = std::make_shared<bool>(false);
  m->OnMouseDown = [m, dragging](TObject*, TMouseButton Button, TShiftState, int32_t X, int32_t Y) {
    double v = 0;
    *dragging = Button == mbLeft && m->ConvertPixelToValue(X, Y, v);
    if (*dragging) m->SetValue(v);
  };
  m->OnMouseMove = [m, dragging](TObject*, TShiftState Shift, int32_t X, int32_t Y) {
    if (!*dragging || !Shift.Contains(ssLeft)) return;
    double v = 0;
    if (!m->ConvertPixelToValue(X, Y, v)) v = X < m->OriginX() ? m->MeterMinValue() : m->MeterMaxValue();
    m->SetValue(v);
  };
  m->OnMouseUp = [dragging](TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
    if (Button == mbLeft) *dragging = false;
  };
}

// Drags on the meters as a hand makes them, fast ones included; what went
// wrong, a line each.
std::string CheckDrags() {
  TForm form(nullptr);
  BuildMeters(form);
  form.Show();
  Application().ProcessMessages();
  std::string faults;
  // On meter Index, a press at the first of the form points Moves, moves to
  // each, the release at the last; the value then and the scale's value
  // under the last point.
  const auto drag = [&](int Index, const std::vector<TPoint>& Moves, double& Under) {
    auto* m = dynamic_cast<TMeter*>(form.Controls(Index));
    Draggable(m);
    const TPoint press = Moves.front();
    Application().Post(TMessage::MouseDown(m, mbLeft, {}, press.X - m->Left(), press.Y - m->Top()));
    for (const TPoint& p : Moves) Application().Post(TMessage::MouseMove(m, {ssLeft}, p.X - m->Left(), p.Y - m->Top()));
    const TPoint end = Moves.back();
    Application().Post(TMessage::MouseUp(m, mbLeft, {}, end.X - m->Left(), end.Y - m->Top()));
    Application().ProcessMessages();
    Under = std::nan("");
    m->ConvertPixelToValue(end.X - m->Left(), end.Y - m->Top(), Under);
    return m->Value();
  };
  const double under = std::nan("");  // the scale's value under the release
  const struct {
    const char* What;
    int Index;
    std::vector<TPoint> Moves;
    double Want;
  } cases[] = {
      {"a fast drag past the high end of the 120-degree dial", 1, {{440, 60}, {500, 60}, {700, 60}}, 10},
      {"a fast drag past the low end of the 120-degree dial", 1, {{440, 60}, {380, 60}, {200, 60}}, 0},
      {"a drag past the high end of the 90-degree dial, below its pivot", 0, {{150, 60}, {400, 260}}, 100},
      {"a drag past the low end of the 270-degree dial", 3, {{160, 300}, {100, 520}}, 1},
      {"a drag past the end of the 180-degree dial and back onto its scale", 2, {{780, 60}, {1000, 240}, {800, 40}},
       under},
  };
  for (const auto& k : cases) {
    double at = 0;
    const double got = drag(k.Index, k.Moves, at);
    const double want = std::isnan(k.Want) ? at : k.Want;
    if (!(std::abs(got - want) <= 1e-9 * std::max(1.0, std::abs(want))))
      faults += std::string("\n  ") + k.What + " leaves the needle at " + std::to_string(got) + ", not " +
                std::to_string(want);
  }
  return faults;
}

void Meters(const std::string& file) {
  TForm form(nullptr);
  BuildMeters(form);
  TBitmap shot;
  form.PaintTo(shot);
  shot.SaveToFile(file);
  TPictureOutput::Wrote(file);
  std::printf("%s\n", LeastSize(form).c_str());
}

TNumLab* NewLabel(TWinControl& parent, int x, int y, const char* left, const char* right) {
  auto* l = new TNumLab(&parent);
  l->SetParent(&parent);
  Fonts(*l);
  l->SetBounds(x, y, 230, 26);
  l->SetLeftSpace(70);
  l->SetLabelWidth(100);
  l->SetLeftText(left);
  l->SetRightText(right);
  return l;
}

// The parts of the displays form the window brings to life.
struct TDisplays {
  TSevenSeg* Clock;
  TRasterLab* Banner;
};

TDisplays BuildDisplays(TForm& form) {
  form.SetCaption("Displays");
  form.SetColor(0xF0F0F0);
  form.SetBounds(0, 0, 760, 437);
  form.SetMinSize(form.Width(), form.Height());
  Fonts(form);

  // numeric labels: display types, overflow, transparency, disabled
  TNumLab* l = NewLabel(form, 10, 10, "voltage", "mV");
  l->SetValue(-12.3456);
  l->SetPrecision(3);
  l = NewLabel(form, 10, 40, "current", "A");
  l->SetDisplayType(dtEEng);
  l->SetValue(0.0004567);
  l->SetColorLabBakG(clWhite);
  l = NewLabel(form, 10, 70, "register", "hex");
  l->SetDisplayType(dtHex);
  l->SetPrecision(8);
  l->SetValue(48879);
  l->SetAlignment(taRightJustify);
  l = NewLabel(form, 10, 100, "latitude", "");
  l->SetDisplayType(dtDegMinSec);
  l->SetPrecision(1);
  l->SetValue(48.2083);
  l = NewLabel(form, 10, 130, "date", "");
  l->SetDisplayType(dtDateTime);
  l->SetValue(EncodeDate(2024, 3, 31));
  l = NewLabel(form, 10, 160, "mass", "kg");
  l->SetValue(1.5e12);  // does not fit: the overflow indicator
  l = NewLabel(form, 10, 190, "pump", "");
  l->SetDisplayType(dtState);
  l->SetStateText("running");
  l->SetColorLabBakG(0x80FF80);
  l = NewLabel(form, 10, 220, "gain", "dB");
  l->SetForcePlusSign(true);
  l->SetComma(true);
  l->SetValue(6.02);
  l->SetFrameStyle(fsRaised);
  l->SetEnabled(false);
  auto* panel = new TCustomControl(&form);
  panel->SetParent(&form);
  panel->SetBounds(10, 252, 230, 34);
  panel->SetColor(0xF0D8B0);
  l = NewLabel(*panel, 0, 4, "on a panel", "");
  l->SetTransparent(true);
  l->SetColorLabBakG(clWhite);
  l->SetValue(99.5);

  // seven segments
  auto seg = [&form](int x, int y, int w, int h, int digits, const char* caption, TColor lit, TColor back) {
    auto* d = new TSevenSeg(&form);
    d->SetParent(&form);
    d->SetBounds(x, y, w, h);
    d->SetNumDigits(digits);
    d->SetColorText(lit);
    d->SetColorBackGnd(back);
    d->SetCaption(caption);
    return d;
  };
  seg(260, 10, 216, 76, 4, "-12.5", clRed, 0x333333);
  TSevenSeg* clock = seg(490, 10, 260, 76, 5, "12:34", 0x40FF40, 0x102010);
  clock->SetFrameStyle(fsRaised);
  seg(260, 96, 300, 64, 6, "23.5\xC2\xB0" "C", 0x00B0FF, 0x202020);
  seg(570, 96, 180, 64, 4, "3f.a0", 0xFFC040, 0x302010)->SetInterDigDist(6);
  seg(260, 170, 490, 110, 8, "8.8.8.8.8.8.8.8.", 0x3030FF, 0x181818);

  // dot matrices: the built-in font, a font sampled, plain dots
  auto dots = [&form](int y, const char* text) {
    auto* d = new TRasterLab(&form);
    d->SetParent(&form);
    d->SetBounds(10, y, 740, 20);
    d->SetText(text);
    return d;
  };
  TRasterLab* banner = dots(296, "dot matrix: 1 \xC2\xB1 0.5 \xC2\xB5m at 23 \xC2\xB0" "C");
  TRasterLab* r = banner;
  r->SetDotSize(2);
  r->SetAutoHeight(true);
  r->SetAutoCenter(true);
  r = dots(341, "sampled from DejaVu Sans Bold, 9 points");
  r->Font().SetName("DejaVu Sans");
  r->Font().SetSize(9);
  r->Font().SetStyle(TFontStyles{fsBold});
  r->Font().SetQuality(fqNonAntialiased);
  r->SetDotSize(1);
  r->SetAutoHeight(true);
  r->SetAutoCenter(true);
  r->SetColorDotOn(0x4040FF);
  r->SetColorDotOff(0x201818);
  r->SetCharBlockMode(rdbmRaster);
  r = dots(378, "12:34:56");
  r->SetAutoHeight(true);
  r->SetAutoCenter(true);
  r->SetCharBlockMode(rdbmOff);
  r->SetColorLabBakG(0x401000);
  r->SetColorDotOn(0xFFE0A0);
  r->SetFrameStyle(fsRaised);
  return TDisplays{clock, banner};
}

void Displays(const std::string& file) {
  TForm form(nullptr);
  BuildDisplays(form);
  TBitmap shot;
  form.PaintTo(shot);
  shot.SaveToFile(file);
  TPictureOutput::Wrote(file);
  std::printf("%s\n", LeastSize(form).c_str());
}

// Both forms as windows, their controls at work.
int Window() {
  TForm meters(nullptr), displays(nullptr);
  BuildMeters(meters);
  const TDisplays d = BuildDisplays(displays);
  for (int32_t i = 0; i < meters.ControlCount(); ++i)
    if (auto* m = dynamic_cast<TMeter*>(meters.Controls(i))) Draggable(m);
  // The banner scrolls; each of its steps sets the clock.
  d.Banner->SetScrollMode(rdsmLeft);
  d.Banner->SetScrollLoop(true);
  d.Banner->SetScrollInterval(60);
  d.Banner->OnScrollTimer = [clock = d.Clock](TObject*) {
    uint16_t h = 0, m = 0, s = 0, ms = 0;
    DecodeTime(Now(), h, m, s, ms);
    const std::string text = (h < 10 ? "0" : "") + std::to_string(h) + (s % 2 ? ":" : " ") + (m < 10 ? "0" : "") +
                             std::to_string(m);
    if (text != clock->Caption()) clock->SetCaption(text);
  };
  // Below the meters where the screen has room, else beside them, else
  // overlapping them a little.
  const int32_t gap = 8;
  if (meters.Top() + meters.Height() + gap + displays.Height() <= Screen().Height()) {
    displays.SetLeft(meters.Left());
    displays.SetTop(meters.Top() + meters.Height() + gap);
  } else if (meters.Left() + meters.Width() + gap + displays.Width() <= Screen().Width()) {
    displays.SetLeft(meters.Left() + meters.Width() + gap);
    displays.SetTop(meters.Top());
  } else {
    displays.SetLeft(meters.Left() + 40);
    displays.SetTop(meters.Top() + 60);
  }
  displays.Show();
  TApplication& app = Application();
  app.SetMainForm(&meters);
  app.Run();
  return 0;
}

}  // namespace

int main(int argc, char** argv) try {
  const TPictureOutput out(argc, argv);
  if (out.Window()) return Window();
  Meters(out.Path("indicators_meters.png"));
  Displays(out.Path("indicators_displays.png"));
  if (const std::string faults = CheckDrags(); !faults.empty()) {
    std::fprintf(stderr, "indicators:%s\n", faults.c_str());
    return 1;
  }
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "indicators: %s\n", e.what());
  return 1;
}
