// A window on the desktop: a chart of 100,000 points (drag to pan, the wheel
// zooms about the pointer, a right click shows everything again, a crosshair
// follows the pointer, B marks a box to zoom to with the chart's MouseBox;
// Escape or a right click cancels a box or a pan), an axis scale that shows the chart's
// time span, and a gauge that a timer drives along the signal (a second
// crosshair marks where it reads).  Given a folder, or without a display (or
// with QEL_HOST=headless), it writes its picture instead, after a scripted
// zoom:  desktop_demo [folder]
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "qel/charts/Qel_gauge.h"
#include "qel/charts/Qel_rchart.h"
#include "qel/charts/Qel_scale.h"
#include "qel/core/Qel_stringl.h"
#include "qel/platform/Forms.h"
#include "picture_output.h"

using namespace qel;

namespace {

constexpr int kPoints = 100000;
constexpr double kSpan = 100.0;  // seconds
constexpr TColor kPointerColor = 0x2020C0;  // the crosshair that follows the pointer

// The signal: two beating tones under a slow swell, with a little
// deterministic noise.
std::vector<double> Signal() {
  std::vector<double> y(kPoints);
  uint32_t seed = 12345;
  for (int i = 0; i < kPoints; ++i) {
    const double t = kSpan * i / (kPoints - 1);
    seed = seed * 134775813u + 1u;
    const double noise = (seed >> 8) / double(1 << 24) - 0.5;
    y[static_cast<size_t>(i)] =
        40 * std::sin(2 * M_PI * t / 37) + 25 * std::sin(2 * M_PI * t * 1.03) * std::sin(2 * M_PI * t / 11) +
        6 * noise;
  }
  return y;
}

void Fonts(TControl& C) {
  C.Font().SetName("DejaVu Sans");
  C.Font().SetSize(8);
  C.Font().SetColor(clBlack);
}

class TDemoForm : public TForm {
 public:
  TDemoForm() : TForm(nullptr), FSignal(Signal()) {
    SetCaption("Qel desktop demo");
    SetBounds(60, 60, 900, 600);
    SetMinSize(600, 420);
    SetColor(static_cast<TColor>(0xF4F1EE));
    Fonts(*this);

    FChart = new TRChart(this);
    FChart->SetParent(this);
    Fonts(*FChart);
    FChart->SetMarginLeft(56);
    FChart->SetMarginTop(30);
    FChart->SetMarginBottom(40);
    FChart->SetMarginRight(16);
    FChart->SetWindColor(static_cast<TColor>(0xF4F1EE));
    FChart->SetChartColor(clWhite);
    for (TScaleProps* p : {static_cast<TScaleProps*>(&FChart->Scale1X()), static_cast<TScaleProps*>(&FChart->Scale1Y())}) {
      p->SetFont(FChart->Font());
      p->SetColorScale(clBlack);
    }
    FChart->Scale1X().SetCaption("time / s");
    FChart->Scale1Y().SetCaption("signal / mV");
    FChart->SetGridStyle(gsDotLines);
    FChart->SetGridColor(0xC8C8C8);
    FChart->SetDataColor(static_cast<TColor>(0x8C4A1F));
    FChart->MoveTo(0.0, FSignal[0]);
    for (int i = 1; i < kPoints; ++i) FChart->DrawTo(kSpan * i / (kPoints - 1), FSignal[static_cast<size_t>(i)]);
    FChart->SetMouseAction(maPan);
    FChart->SetCursor(crCross);
    FChart->CrossHairSetup(1, kPointerColor, chBoth, psDot, 1);
    FChart->CrossHairSetup(2, static_cast<TColor>(0x008000), chVert, psSolid, 2);
    FChart->CrossHair(2).SetLayer(1);  // crosshairs 2 and 4 belong to layer 2 at first
    FChart->OnMouseMoveInChart = [this](TObject*, bool InChart, TShiftState, double X, double Y) {
      if (InChart) FChart->CrossHairSetPos(1, X, Y);
    };
    FChart->OnMouseWheel = [this](TObject*, TShiftState, int32_t Delta, TPoint MousePos, bool& Handled) {
      const TPoint p = FChart->ScreenToClient(MousePos);
      Zoom(p.X, p.Y, Delta > 0 ? 0.8 : 1.25);
      Handled = true;
    };
    // A right click that cancels a box or a pan (the left button held) shows
    // nothing else.
    FChart->OnMouseDown = [this](TObject*, TMouseButton Button, TShiftState Shift, int32_t, int32_t) {
      if (Button == mbRight) FRightClickCancels = FBoxOpen || Shift.Contains(ssLeft);
    };
    FChart->OnMouseUp = [this](TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
      if (Button == mbRight && !FBoxOpen && !FRightClickCancels) ShowAll();
    };
    SetKeyPreview(true);
    OnKeyDown = [this](TObject*, uint16_t& Key, TShiftState) {
      if (Key == 'B') ZoomToBox();
      if (Key == VK_ESCAPE) FChart->MouseBoxAbort();
    };
    FChart->OnZoomPan = [this](TObject*) { FollowChart(); };

    FScale = new TScale(this);
    FScale->SetParent(this);
    Fonts(*FScale);
    FScale->SetColorBackGnd(static_cast<TColor>(0xF4F1EE));
    FScale->SetCaption("view of the chart / s");
    FScale->SetCaptionAnchor(uaSclTopLft);
    FScale->SetCaptionAlignment(taLeftJustify);
    FScale->SetCaptionPosX(0);
    FScale->SetCaptionPosY(-40);

    FGauge = new TScaleGauge(this);
    FGauge->SetParent(this);
    Fonts(*FGauge);
    FGauge->SetMin(-80);
    FGauge->SetMax(80);
    FGauge->SetIndexMode(gimDualColorBand);
    FGauge->SetGaugeZero(0);
    FGauge->SetBackground(gbVertMidBand);
    FGauge->SetColorBg1(0xD8D8D8);
    FGauge->SetColorBg2(0xFFFFFF);
    FGauge->SetColorIndex1(0x0000C0);
    FGauge->SetColorIndex2(0x00A000);
    FGauge->SetMarginTop(28);
    FGauge->SetMarginLeft(14);
    FGauge->SetMarginRight(14);
    FGauge->SetMarginBottom(14);
    FGauge->SetCaption("signal at the green line / mV");
    FGauge->SetCaptionSize(8);
    FGauge->SetCaptionPosX(14);
    FGauge->SetCaptionPosY(7);

    OnResize = [this](TObject*) { Layout(); };
    OnPaint = [this](TObject*) { DrawHelp(); };
    Layout();
    ShowAll();
  }

  // Zooms by Factor about the chart's pixel (X, Y).
  void Zoom(int32_t X, int32_t Y, double Factor) {
    double cx = 0, cy = 0;
    FChart->M2R(1, X, Y, cx, cy);
    const double xlo = FChart->Scale1X().RangeLow(), xhi = FChart->Scale1X().RangeHigh();
    const double ylo = FChart->Scale1Y().RangeLow(), yhi = FChart->Scale1Y().RangeHigh();
    FChart->SetRange(1, cx - (cx - xlo) * Factor, cy - (cy - ylo) * Factor, cx + (xhi - cx) * Factor,
                     cy + (yhi - cy) * Factor);
    FollowChart();
  }

  void ShowAll() {
    FChart->SetRange(1, 0, -90, kSpan, 90);
    FollowChart();
  }

  // The box the user marks with the mouse, then the chart shows it.
  void ZoomToBox() {
    if (FBoxOpen) return;
    FBoxOpen = true;
    const TMouseActMode action = FChart->MouseAction();
    FChart->SetMouseAction(maNone);  // a drag marks the box, it does not pan
    // The box's corner marks the pointer meanwhile: the red crosshair, whose
    // lines would run along the box's edges, makes way.
    FChart->CrossHairSetup(1, kPointerColor, chOff, psDot, 1);
    FBoxText = "Mark the box: press, drag, release.";
    Invalidate();
    double xlo = 0, ylo = 0, xhi = 0, yhi = 0;
    const bool marked = FChart->MouseBox(xlo, ylo, xhi, yhi);
    FChart->SetMouseAction(action);
    FChart->CrossHairSetup(1, kPointerColor, chBoth, psDot, 1);
    FBoxOpen = false;
    if (marked && xhi > xlo && yhi > ylo) {
      FBoxText = "Box: " + strff(xlo, 0, 2) + " to " + strff(xhi, 0, 2) + " s, " + strff(ylo, 0, 1) + " to " +
                 strff(yhi, 0, 1) + " mV";
      FChart->SetRange(1, xlo, ylo, xhi, yhi);
      FollowChart();
    } else {
      FBoxText = marked ? "The box was empty." : "The box was cancelled.";
    }
    Invalidate();
  }

  // One step of the reading: the green line moves on and the gauge shows the
  // signal there.
  void Step() {
    FStep = (FStep + 1) % 1000;
    const double t = kSpan * FStep / 1000.0;
    const auto i = static_cast<size_t>(std::lround(t / kSpan * (kPoints - 1)));
    FChart->CrossHairSetPos(2, t, FSignal[i]);
    FGauge->SetValue(FSignal[i]);
  }

  TRChart* Chart() const { return FChart; }

 private:
  void Layout() {
    const int32_t w = Width(), h = Height();
    const int32_t right = 250;
    FChart->SetBounds(8, 8, w - right - 24, h - 110);
    FScale->SetBounds(8, h - 96, w - right - 24, 70);
    FScale->SetMarginLeft(56);
    FScale->SetMarginRight(16);
    FGauge->SetBounds(w - right - 8, 8, right, 120);
  }

  void FollowChart() {
    FScale->SetRange(FChart->Scale1X().RangeLow(), FChart->Scale1X().RangeHigh());
  }

  void DrawHelp() {
    TCanvas& c = Canvas();
    c.Font().Assign(&Font());
    c.Font().SetSize(9);
    c.Brush().SetStyle(bsClear);
    const int32_t x = Width() - 250 - 8;
    int32_t y = 150;
    for (const char* line :
         {"Drag the chart to pan it.", "The wheel zooms about the pointer.", "A right click shows everything.",
          "B: mark a box to zoom to.", "Escape or a right click cancels", "a box or a pan.",
          "The red crosshair follows the pointer;", "the green line is read by the gauge."}) {
      c.TextOut(x, y, line);
      y += 20;
    }
    c.TextOut(x, y + 10, FBoxText);
  }

  std::vector<double> FSignal;
  TRChart* FChart = nullptr;
  TScale* FScale = nullptr;
  TScaleGauge* FGauge = nullptr;
  int FStep = 0;
  bool FBoxOpen = false, FRightClickCancels = false;
  std::string FBoxText;
};

// The timer lives on a small control of the form.
class TTicker : public TGraphicControl {
 public:
  TTicker(TDemoForm* Form) : TGraphicControl(Form), FForm(Form) { SetParent(Form); SetBounds(0, 0, 0, 0); }
  void WMTimer(int32_t) override { FForm->Step(); }

 private:
  TDemoForm* FForm;
};

}  // namespace

int main(int argc, char** argv) {
  const TPictureOutput out(argc, argv);
  try {
    const bool desktop = out.Window();
    if (!desktop) Application().SetVirtualClock(true);
    TDemoForm form;
    auto* ticker = new TTicker(&form);
    ticker->SetTimer(1, 40);
    if (desktop) {
      Application().SetMainForm(&form);
      Application().Run();
      return 0;
    }
    // The picture: zoomed in twice about a peak, the pointer at t = 37.5 s,
    // the gauge after 300 steps.
    form.Show();
    Application().ProcessMessages();
    int32_t px = 0, py = 0;
    form.Chart()->R2M(1, 37.5, 30, px, py);
    form.Zoom(px, py, 0.8);
    form.Zoom(px, py, 0.8);
    form.Chart()->CrossHairSetPos(1, 37.5, 30);
    Application().AdvanceClock(300 * 40);
    TBitmap picture;
    form.PaintTo(picture);
    out.Save(picture, "desktop_demo.png");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "desktop_demo: %s\n", e.what());
    return 1;
  }
  return 0;
}
