// Mouse interaction of the chart, driven by scripts of synthetic messages.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <memory>
#include <vector>

#include "qel/charts/Qel_rchart.h"
#include "qel/charts/Qel_scale.h"
#include "qel/platform/Buttons.h"
#include "qel/platform/Forms.h"
#include "qel/platform/tests/AppGuard.h"
#include "qel/platform/tests/PixelSet.h"

using namespace qel;

namespace {

// The mouse handlers within reach, as a derived control has them.
struct TOpenChart : TCustomRChart {
  using TCustomRChart::TCustomRChart;
  using TCustomRChart::MouseDown;
  using TCustomRChart::MouseMove;
  using TCustomRChart::MouseUp;
};

// A chart whose pan width and height are 100 pixels: plot area x 50..150, y 20..120.
// How a drag is cancelled: a right press (its release follows later),
// MouseBoxAbort, or Escape.
enum TCancel { ctRight, ctAbort, ctEscape };
const char* const kCancelNames[] = {"right press", "MouseBoxAbort", "Escape"};

struct TFixture {
  TForm form{nullptr};
  TOpenChart* c;
  int zoomPans = 0;
  TFixture() {
    form.SetBounds(0, 0, 300, 250);
    c = new TOpenChart(&form);
    c->SetParent(&form);
    c->SetBounds(0, 0, 170, 160);
    c->SetSuppressPaint(false);
    c->SetRange(1, 0, 0, 50, 10);
    c->OnZoomPan = [this](TObject*) { ++zoomPans; };
    form.Show();
    c->SetFocus();  // keys reach it
    Application().ProcessMessages();
  }
  void Down(int x, int y, TMouseButton b = mbLeft) { Application().Post(TMessage::MouseDown(c, b, {}, x, y)); }
  void Move(int x, int y, bool left = true) {
    Application().Post(TMessage::MouseMove(c, left ? TShiftState{ssLeft} : TShiftState{}, x, y));
  }
  void Up(int x, int y, TMouseButton b = mbLeft) { Application().Post(TMessage::MouseUp(c, b, {}, x, y)); }
  void Cancel(TCancel How, int x, int y) {
    if (How == ctRight) Down(x, y, mbRight);
    if (How == ctAbort) Application().Post(TMessage::Invoke([this] { c->MouseBoxAbort(); }));
    if (How == ctEscape) Key(VK_ESCAPE);
  }
  void Run() { Application().ProcessMessages(); }
  // A key as the user presses it: to the focused control.
  void Key(uint16_t k) {
    Application().Post(TMessage::KeyDown(nullptr, k));
    Application().Post(TMessage::KeyUp(nullptr, k));
  }
  double XLo() { return c->ScalePropsX(1).RangeLow(); }
  double XHi() { return c->ScalePropsX(1).RangeHigh(); }
  double YLo() { return c->ScalePropsY(1).RangeLow(); }
  double YHi() { return c->ScalePropsY(1).RangeHigh(); }
  // Everything a drag of Mode may move: the view, the X axis (dragged with
  // the left button), a crosshair and a label at (40, 5), the trace.
  void DragTargets(TMouseActMode Mode) {
    c->SetMouseAction(Mode);
    c->ScalePropsX(1).SetMouseAction(maPan);
    c->CrossHair(1).SetMode(chBoth);
    c->CrossHair(1).SetPos(40, 5);
    c->AddTextLabel(40, 5, clBlack, "a", 0);
  }
  std::vector<double> Dragged() {
    return {XLo(), XHi(), YLo(), YHi(), c->CrossHair(1).PosX(), c->TextLabels(1).PosX(), double(c->NumMTracePoints())};
  }
};

}  // namespace

// A pan follows the mouse from where the button went down: the first move
// already moves (one move of 80 pixels and eight of 10 pan alike).
TEST(RChartMouse, PanFollowsTheMouseFromThePress) {
  TAppGuard app;
  TFixture f;
  f.c->SetMouseAction(maPan);
  f.c->ClearZoomHistory();
  f.Down(100, 60);
  f.Move(110, 60);
  f.Run();
  EXPECT_DOUBLE_EQ(f.XLo(), -5);
  EXPECT_DOUBLE_EQ(f.XHi(), 45);
  EXPECT_DOUBLE_EQ(f.YLo(), 0);
  EXPECT_EQ(f.zoomPans, 1);
  EXPECT_EQ(f.c->ZoomStack(1, 0).Left, 0);  // no snapshot while panning
  f.Move(110, 70);  // down by 10 pixels: Y range up by a tenth
  f.Up(110, 70);
  f.Run();
  EXPECT_DOUBLE_EQ(f.YLo(), 1);
  EXPECT_DOUBLE_EQ(f.YHi(), 11);
  EXPECT_EQ(f.c->ZoomStack(1, 0).Left, -5);  // snapshot at the release
  for (int steps : {1, 8}) {
    f.c->SetRange(1, 0, 0, 50, 10);
    f.Down(60, 60);
    for (int k = 1; k <= steps; ++k) f.Move(60 + 80 * k / steps, 60);
    f.Up(140, 60);
    f.Run();
    EXPECT_DOUBLE_EQ(f.XLo(), -40) << steps;
  }
  // Horizontal and vertical pans touch one axis only.
  struct {
    TMouseActMode mode;
    double xlo, ylo;
  } cases[] = {{maPanHoriz, -10, 1}, {maPanVert, -5, 2}};
  for (const auto& t : cases) {
    f.c->SetRange(1, -5, 1, 45, 11);
    f.c->SetMouseAction(t.mode);
    f.Down(100, 60);
    f.Move(110, 70);
    f.Up(110, 70);
    f.Run();
    EXPECT_DOUBLE_EQ(f.XLo(), t.xlo) << t.mode;
    EXPECT_DOUBLE_EQ(f.YLo(), t.ylo) << t.mode;
  }
}

// A drag belongs to the control where the left button went down: moves with
// the button held after a press elsewhere (beside the chart, outside the
// window) drag nothing, the view, an axis, a crosshair, a label or the trace,
// until a press on the chart.
TEST(RChartMouse, NoDragFromAPressElsewhere) {
  for (TMouseActMode mode : {maPan, maZoomDrag, maNone, maDragCrossH, maDragLabel, maDrawMTrace}) {
    TAppGuard app;
    TFixture f;
    f.DragTargets(mode);
    const std::vector<double> was = f.Dragged();
    // over the plot, then over the X axis (maNone drags the axis)
    const int y = mode == maNone ? 130 : 70;
    f.Move(130, y);
    f.Move(110, y + 5);
    f.Move(100, y);
    f.Up(100, y);
    f.Run();
    EXPECT_EQ(f.Dragged(), was) << int{mode};
    EXPECT_EQ(f.zoomPans, 0) << int{mode};
    f.Down(130, y);
    f.Move(130, y);
    f.Move(110, y + 5);
    f.Move(100, y);
    f.Up(100, y);
    f.Run();
    EXPECT_NE(f.Dragged(), was) << int{mode};
  }
}

TEST(RChartMouse, PanGridSnapsLowEnd) {
  TAppGuard app;
  TFixture f;
  f.c->SetRange(1, 0.2, 0, 50.2, 10);
  f.c->SetMouseAction(maPanGrid);
  f.c->SetPanGridDx(1);
  f.c->SetPanGridOffsX(0.5);
  f.Down(100, 60);
  f.Move(100, 60);
  f.Move(93, 60);  // computed low end 3.7
  f.Up(93, 60);
  f.Run();
  EXPECT_DOUBLE_EQ(f.XLo(), 3.5);
  EXPECT_DOUBLE_EQ(f.XHi(), 53.5);
}

TEST(RChartMouse, PanIsConfined) {
  TAppGuard app;
  TFixture f;
  f.c->ConfineZoomRange(-2, 0, 60, 10);
  f.c->SetMouseAction(maPanHoriz);
  f.Down(100, 60);
  f.Move(100, 60);
  f.Move(120, 60);  // wants -10..40
  f.Up(120, 60);
  f.Run();
  EXPECT_DOUBLE_EQ(f.XLo(), -2);
  EXPECT_DOUBLE_EQ(f.XHi(), 48);
}

TEST(RChartMouse, ZoomWindowsAndDirection) {
  TAppGuard app;
  TFixture f;
  double x1, y1, x2, y2;
  f.c->M2R(1, 120, 40, x1, y1);
  f.c->M2R(1, 60, 100, x2, y2);
  f.c->SetMouseAction(maZoomWind);
  f.c->ClearZoomHistory();
  f.Down(120, 40);
  f.Move(90, 70);
  f.Move(60, 100);
  EXPECT_EQ(f.c->ZoomState(), zsNormal);
  f.Run();
  EXPECT_EQ(f.c->ZoomState(), zsDrawWin);
  f.Up(60, 100);
  f.Run();
  EXPECT_EQ(f.c->ZoomState(), zsNormal);
  EXPECT_DOUBLE_EQ(f.XLo(), x1);  // right to left: reversed X axis
  EXPECT_DOUBLE_EQ(f.XHi(), x2);
  EXPECT_DOUBLE_EQ(f.YLo(), y1);
  EXPECT_EQ(f.zoomPans, 1);
  EXPECT_EQ(f.c->ZoomStack(1, 0).Left, x1);
  // Back one step, then the same drag keeping the axis direction.
  f.c->ZoomHistory(-1);
  EXPECT_DOUBLE_EQ(f.XLo(), 0);
  f.c->SetMouseAction(maZoomWindPos);
  f.Down(120, 40);
  f.Move(60, 100);
  f.Up(60, 100);
  f.Run();
  EXPECT_DOUBLE_EQ(f.XLo(), x2);
  EXPECT_DOUBLE_EQ(f.XHi(), x1);
  EXPECT_DOUBLE_EQ(f.YLo(), y2);
  EXPECT_DOUBLE_EQ(f.YHi(), y1);
}

TEST(RChartMouse, DegenerateAndCancelledFiguresDoNothing) {
  TAppGuard app;
  TFixture f;
  int selects = 0, bands = 0;
  f.c->OnSelectRect = [&](TObject*, int32_t, double, double, double, double) { ++selects; };
  f.c->OnRubberBand = [&](TObject*, int32_t, double, double, double, double) { ++bands; };
  for (TMouseActMode m : {maZoomWind, maZoomWindPos, maSelectRect, maRubberBand}) {
    f.c->SetMouseAction(m);
    f.Down(100, 40);
    f.Move(100, 90);  // zero width
    f.Up(100, 90);
    f.Down(70, 60);
    f.Move(130, 60);  // zero height
    f.Up(130, 60);
    f.Down(70, 40);
    f.Move(130, 90);
    f.Down(130, 90, mbRight);  // cancelled
    f.Up(130, 90, mbRight);
    f.Down(20, 40);          // outside the plot area: no figure
    f.Move(130, 90);
    f.Up(130, 90);
    f.Run();
    EXPECT_EQ(f.XLo(), 0) << m;
    EXPECT_EQ(f.XHi(), 50) << m;
    EXPECT_EQ(f.c->ZoomState(), zsNormal);
  }
  EXPECT_EQ(selects + bands + f.zoomPans, 0);
  // A real selection reports ordered corners and leaves the ranges alone.
  double lx = 0, hx = 0, ly = 0, hy = 0;
  f.c->OnSelectRect = [&](TObject*, int32_t layer, double a, double b, double c, double d) {
    EXPECT_EQ(layer, 1);
    lx = a, ly = b, hx = c, hy = d;
  };
  f.c->SetMouseAction(maSelectRect);
  f.Down(130, 90);
  f.Move(70, 40);
  f.Up(70, 40);
  f.Run();
  EXPECT_LT(lx, hx);
  EXPECT_LT(ly, hy);
  EXPECT_EQ(f.XHi(), 50);
}

TEST(RChartMouse, DoubleClickOnAxisTogglesAndSwallowsPress) {
  TAppGuard app;
  TFixture f;
  const int s = f.c->DetectScale(100, 130);
  ASSERT_EQ(s, -1);
  f.c->ScalePropsX(1).SetMouseAction(maPan);
  int downs = 0;
  f.c->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int32_t, int32_t) { ++downs; };
  f.Move(100, 130, false);
  Application().PostDoubleClick(f.c, 100, 130);
  f.Run();
  EXPECT_EQ(f.c->ScalePropsX(1).MouseAction(), maZoom);
  EXPECT_EQ(downs, 1);  // the press of the double click is swallowed
}

TEST(RChartMouse, MouseTraceStopsAt5000) {
  TAppGuard app;
  TFixture f;
  f.c->SetMouseAction(maDrawMTrace);
  f.Down(60, 30);
  for (int k = 0; k < 5003; ++k) f.Move(60 + k % 80, 30 + k % 70);
  f.Up(60, 30);
  f.Run();
  ASSERT_EQ(f.c->NumMTracePoints(), 5000);
  EXPECT_EQ(f.c->MouseTrace(5000).Flag, 3);  // XOR-drawn, end of stroke
  EXPECT_EQ(f.c->MouseTrace(4999).Flag, 2);
  EXPECT_EQ(f.c->MouseTrace(1).Color, f.c->MouseTraceColor());
}

TEST(RChartMouse, MouseTraceIsPaintedStrokeByStroke) {
  // Two horizontal strokes; a paint draws them (copy mode without inversion,
  // XOR over the white plot with it) and never joins one stroke to the next.
  for (bool invert : {false, true}) {
    TAppGuard app;
    TFixture f;
    f.c->SetChartColor(clWhite);
    f.c->SetMouseTraceColor(clRed);
    f.c->SetMouseTraceInvert(invert);
    f.c->SetMouseAction(maDrawMTrace);
    f.Down(60, 40);
    for (int x = 60; x <= 90; x += 10) f.Move(x, 40);
    f.Up(90, 40);
    f.Down(110, 100);
    for (int x = 110; x <= 140; x += 10) f.Move(x, 100);
    f.Up(140, 100);
    f.Run();
    f.c->Paint();
    const TColor stroke = invert ? (clWhite ^ clRed) : clRed;
    for (int x : {62, 75, 88}) EXPECT_EQ(f.c->Canvas().Pixels(x, 40), stroke) << invert << " " << x;
    for (int x : {112, 125, 138}) EXPECT_EQ(f.c->Canvas().Pixels(x, 100), stroke) << invert << " " << x;
    EXPECT_EQ(f.c->Canvas().Pixels(100, 70), clWhite) << invert;  // between the strokes
  }
}

// A stroke of the trace shows as a paint draws it, whatever pen the
// application left on the canvas and wherever the point before lies: a pan
// in the middle of the stroke moved it above the plot.
TEST(RChartMouse, MouseTraceDrawnAsAPaintDrawsIt) {
  TAppGuard app;
  TFixture f;
  f.c->Canvas().Pen().SetWidth(3);
  f.c->SetMouseTraceInvert(false);
  f.c->SetMouseTraceColor(clRed);
  f.c->SetMouseAction(maDrawMTrace);
  const auto mode = [&](TMouseActMode M) { Application().Post(TMessage::Invoke([&f, M] { f.c->SetMouseAction(M); })); };
  f.Down(60, 40);
  f.Move(60, 40);
  f.Move(80, 50);
  mode(maPan);
  f.Move(140, 110);
  f.Move(60, 40);  // the point (80, 50) is at (0, -20) now
  mode(maDrawMTrace);
  f.Move(90, 60);
  f.Up(90, 60);
  f.Run();
  ASSERT_EQ(f.c->NumMTracePoints(), 3);
  TBitmap live;
  live.Assign(&f.c->Surface());
  f.c->Paint();
  EXPECT_EQ(Changed(live, f.c->Surface()), PixelSet());
  int red = 0;  // the segment inside the plot, from x = 50 to 90
  for (int y = 20; y <= 60; ++y)
    for (int x = 50; x <= 90; ++x) red += f.c->Surface().GetPixel(x, y) == clRed;
  EXPECT_GE(red, 40);
  EXPECT_EQ(f.c->Canvas().Pen().Width(), 3);
}

TEST(RChartMouse, MouseBoxScripts) {
  TAppGuard app;
  TFixture f;
  double xl = 99, yl = 99, xh = 99, yh = 99;
  // No input can arrive: the box ends cancelled.
  EXPECT_FALSE(f.c->MouseBox(xl, yl, xh, yh));
  EXPECT_EQ(xl, 99);
  f.Down(50, 20, mbRight);
  EXPECT_FALSE(f.c->MouseBox(xl, yl, xh, yh));
  EXPECT_EQ(f.c->MouseBoxStatus(), msNormal);
  f.Down(150, 20);
  f.Move(100, 80);
  f.Move(50, 120);
  f.Up(50, 120);
  ASSERT_TRUE(f.c->MouseBox(xl, yl, xh, yh));
  EXPECT_DOUBLE_EQ(xl, 0);
  EXPECT_DOUBLE_EQ(xh, 50);
  EXPECT_DOUBLE_EQ(yl, 0);
  EXPECT_DOUBLE_EQ(yh, 10);
  // The host ends a running box.
  Application().Post(TMessage::Invoke([&] { f.c->MouseBoxAbort(); }));
  EXPECT_FALSE(f.c->MouseBox(xl, yl, xh, yh));
}

// One box at a time: a second MouseBox while the first is open answers
// false at once and leaves the first to finish.  The box is drawn with its
// edges through both corners and erased however it ends; a paint while it
// is open leaves no trace of it.
TEST(RChartMouse, MouseBoxOneAtATimeAndErasedAtItsEnd) {
  TAppGuard app;
  TFixture f;
  TBitmap clean;
  clean.Assign(&f.c->Surface());
  double xl = 99, yl = 99, xh = 99, yh = 99, second[4] = {7, 7, 7, 7};
  bool secondOk = true;
  PixelSet drawn, redrawn;
  f.Down(60, 30);
  f.Move(100, 80);
  Application().Post(TMessage::Invoke([&] {
    drawn = Changed(clean, f.c->Surface());
    secondOk = f.c->MouseBox(second[0], second[1], second[2], second[3]);
    EXPECT_EQ(f.c->MouseBoxStatus(), msRectDraw);
  }));
  Application().Post(TMessage::Invoke([&] { f.c->Paint(); }));
  f.Move(140, 100);
  Application().Post(TMessage::Invoke([&] { redrawn = Changed(clean, f.c->Surface()); }));
  f.Up(140, 100);
  ASSERT_TRUE(f.c->MouseBox(xl, yl, xh, yh));
  EXPECT_EQ(drawn, Frame(60, 30, 100, 80));
  EXPECT_EQ(redrawn, Frame(60, 30, 140, 100));
  EXPECT_FALSE(secondOk);
  EXPECT_EQ(second[0], 7);
  EXPECT_EQ(second[3], 7);
  EXPECT_DOUBLE_EQ(xl, 5);  // x = (X - 50) / 2, y = (120 - Y) / 10
  EXPECT_DOUBLE_EQ(xh, 45);
  EXPECT_DOUBLE_EQ(yl, 2);
  EXPECT_DOUBLE_EQ(yh, 9);
  EXPECT_EQ(Changed(clean, f.c->Surface()), PixelSet());
  // Ended by the right button, by MouseBoxAbort, by the end of all input.
  const std::vector<std::function<void()>> endings = {
      [&] {
        f.Down(80, 60, mbRight);
        f.Up(80, 60, mbRight);
      },
      [&] { Application().Post(TMessage::Invoke([&] { f.c->MouseBoxAbort(); })); },
      [] {},
  };
  for (const auto& end : endings) {
    f.Down(60, 30);
    f.Move(80, 60);
    end();
    EXPECT_FALSE(f.c->MouseBox(xl, yl, xh, yh));
    EXPECT_EQ(f.c->MouseBoxStatus(), msNormal);
    EXPECT_EQ(Changed(clean, f.c->Surface()), PixelSet());
  }
}

// The box gives up when its form closes (the chart no longer shows), when
// the chart is deleted or the application terminates: the release queued
// behind is not taken, and the box is erased.
TEST(RChartMouse, MouseBoxEndsWithItsFormTheChartOrTheApplication) {
  const std::pair<const char*, std::function<void(TFixture&)>> endings[] = {
      {"form closed", [](TFixture& f) { f.form.Close(); }},
      {"main form closed",
       [](TFixture& f) {
         Application().SetMainForm(&f.form);
         f.form.Close();
       }},
      {"terminated", [](TFixture&) { Application().Terminate(); }},
      {"chart deleted",
       [](TFixture& f) {
         delete f.c;
         f.c = nullptr;
       }},
  };
  for (const auto& [name, end] : endings) {
    TAppGuard app;
    TFixture f;
    TBitmap clean;
    clean.Assign(&f.c->Surface());
    f.Down(60, 30);
    f.Move(80, 60);
    Application().Post(TMessage::Invoke([&f, end = end] { end(f); }));
    f.Up(80, 60);
    double xl = 99, yl = 99, xh = 99, yh = 99;
    TCustomRChart* const waiting = f.c;
    EXPECT_FALSE(waiting->MouseBox(xl, yl, xh, yh)) << name;
    EXPECT_EQ(xl, 99) << name;
    // The release stays queued, naming nobody once its control is deleted.
    EXPECT_EQ(Application().MessageCount(), 1) << name;
    if (f.c) {
      EXPECT_EQ(f.c->MouseBoxStatus(), msNormal) << name;
      EXPECT_EQ(Changed(clean, f.c->Surface()), PixelSet()) << name;
    }
  }
}

// A zoom window or a rubber band is one pixel wide whatever pen the
// application left on the chart's canvas, leaves that pen as it was, and is
// erased without a trace (its anchor too) by a right release, by
// MouseBoxAbort, or by a left release where it has no extent.
TEST(RChartMouse, FiguresAreThinAndLeaveNoTrace) {
  TBitmap lineBmp(170, 160);
  XorLine(lineBmp.Canvas(), {60, 30}, {100, 80});
  const PixelSet line = Ink(lineBmp);
  const struct {
    TMouseActMode Action;
    PixelSet Drawn;
  } figures[] = {{maZoomWind, Frame(60, 30, 100, 80)}, {maRubberBand, line}};
  for (const auto& fig : figures)
    for (bool byAbort : {false, true}) {
      TAppGuard app;
      TFixture f;
      f.c->SetMouseAction(fig.Action);
      TBitmap clean;
      clean.Assign(&f.c->Surface());
      TCanvas& c = f.c->Canvas();
      c.Pen().SetColor(clRed);
      c.Pen().SetWidth(3);
      c.Pen().SetStyle(psDash);
      PixelSet drawn;
      f.Down(60, 30);
      f.Move(80, 50);
      f.Move(100, 80);
      Application().Post(TMessage::Invoke([&] { drawn = Changed(clean, f.c->Surface()); }));
      if (byAbort) {
        Application().Post(TMessage::Invoke([&] { f.c->MouseBoxAbort(); }));
      } else {
        f.Down(100, 80, mbRight);
        f.Up(100, 80, mbRight);
      }
      f.Run();
      EXPECT_EQ(drawn, fig.Drawn) << fig.Action << " " << byAbort;
      EXPECT_EQ(Changed(clean, f.c->Surface()), PixelSet()) << fig.Action << " " << byAbort;
      EXPECT_EQ(c.Pen().Color(), clRed);
      EXPECT_EQ(c.Pen().Width(), 3);
      EXPECT_EQ(c.Pen().Style(), psDash);
    }
  TAppGuard app;
  TFixture f;
  f.c->SetMouseAction(maZoomWind);
  TBitmap clean;
  clean.Assign(&f.c->Surface());
  f.Down(60, 30);
  f.Move(80, 50);
  f.Move(100, 30);
  f.Up(100, 30);
  f.Run();
  EXPECT_EQ(Changed(clean, f.c->Surface()), PixelSet());
  EXPECT_EQ(f.XLo(), 0);
}

// What a figure leaves behind when the chart shows a new picture while it is
// drawn (a paint, a crosshair moved as a timer moves it, new data shown) or
// runs a paint that draws nothing (painting suppressed): the next move draws
// the figure anew, erasing the old one only where it still stands, and a
// cancel leaves the picture of a chart that never had a figure.
TEST(RChartMouse, FiguresAcrossRepaints) {
  const std::pair<const char*, std::function<void(TCustomRChart&)>> repaints[] = {
      {"paint",
       [](TCustomRChart& c) {
         c.Invalidate();
         c.Update();
       }},
      {"crosshair", [](TCustomRChart& c) { c.CrossHairSetPos(1, 20, 4); }},
      {"data",
       [](TCustomRChart& c) {
         c.MoveTo(5.0, 2.0);
         c.DrawTo(45.0, 8.0);
         c.ShowGrafNewOnly();
       }},
      {"suppressed",
       [](TCustomRChart& c) {
         c.SetSuppressPaint(true);
         c.Paint();
       }},
  };
  const TMouseActMode box = maNone;  // the modal mouse box
  for (TMouseActMode figure : {maZoomWind, maZoomWindPos, maSelectRect, maRubberBand, box})
    for (const auto& [name, repaint] : repaints)
      for (bool byAbort : {false, true}) {
        TAppGuard app;
        const auto setUp = [](TFixture& f) { f.c->CrossHairSetup(1, clRed, chBoth, psSolid, 1); };
        TFixture plain;
        setUp(plain);
        repaint(*plain.c);
        TFixture f;
        setUp(f);
        f.c->SetMouseAction(figure);
        f.Down(60, 30);
        f.Move(100, 80);
        Application().Post(TMessage::Invoke([&, &repaint = repaint] { repaint(*f.c); }));
        f.Move(130, 110);
        if (byAbort) {
          Application().Post(TMessage::Invoke([&] { f.c->MouseBoxAbort(); }));
        } else {
          f.Down(130, 110, mbRight);
          f.Up(130, 110, mbRight);
        }
        if (figure == box) {
          double xl, yl, xh, yh;
          EXPECT_FALSE(f.c->MouseBox(xl, yl, xh, yh));
        } else {
          f.Run();
        }
        const PixelSet stray = Changed(plain.c->Surface(), f.c->Surface());
        EXPECT_EQ(stray, PixelSet()) << int{figure} << " " << name << (byAbort ? " aborted" : " right button") << ": "
                                     << stray.size() << " pixels";
      }
}

TEST(RChartMouse, CrossHairDragAndVeto) {
  TAppGuard app;
  TFixture f;
  f.c->SetMouseAction(maDragCrossH);
  f.c->CrossHair(1).SetMode(chBoth);
  f.c->CrossHair(1).SetPos(10, 5);
  f.c->CrossHair(2).SetMode(chVert);
  f.c->CrossHair(2).SetLayer(1);  // crosshair n starts on layer n
  f.c->CrossHair(2).SetPos(40, 5);
  bool allow = false;
  int moved = 0;
  f.c->OnBeforeCrossHairMove = [&](TObject*, TCrossHair* ch, int32_t, int32_t, bool& a) {
    EXPECT_EQ(ch, &f.c->CrossHair(2));
    a = allow;
  };
  f.c->OnCrossHairMove = [&](TObject*, TCrossHair*) { ++moved; };
  f.Down(128, 60);
  f.Move(128, 60);
  f.Move(131, 62);  // vetoed: chooses again
  f.Up(131, 62);
  f.Run();
  EXPECT_EQ(f.c->CrossHair(2).PosX(), 40);
  EXPECT_EQ(moved, 0);
  allow = true;
  f.Down(128, 60);
  f.Move(128, 60);
  f.Move(140, 80);
  f.Up(140, 80);
  f.Run();
  EXPECT_DOUBLE_EQ(f.c->CrossHair(2).PosX(), 45);
  EXPECT_EQ(moved, 1);
  EXPECT_EQ(f.c->CrossHair(1).PosX(), 10);
}

// A crosshair held follows the pointer out of the plot to the plot's edge
// (a fast drag past the end puts it at the end), and comes back with it; a
// press outside the plot picks none.
TEST(RChartMouse, CrossHairDraggedPastThePlotStopsAtItsEdge) {
  TAppGuard app;
  TFixture f;
  f.c->SetMouseAction(maDragCrossH);
  f.c->CrossHair(1).SetMode(chBoth);
  f.c->CrossHair(1).SetPos(25, 5);
  const struct {
    int x, y;
    double px, py;
  } steps[] = {{110, 60, 30, 6}, {400, -50, 50, 10}, {-300, 500, 0, 0}, {60, 100, 5, 2}};
  f.Down(100, 70);
  f.Move(100, 70);
  for (const auto& s : steps) {
    f.Move(s.x, s.y);
    f.Run();
    EXPECT_DOUBLE_EQ(f.c->CrossHair(1).PosX(), s.px) << s.x;
    EXPECT_DOUBLE_EQ(f.c->CrossHair(1).PosY(), s.py) << s.y;
  }
  f.Up(60, 100);
  f.Run();
  f.Down(20, 70);
  f.Move(20, 70);
  f.Move(400, 70);
  f.Up(400, 70);
  f.Run();
  EXPECT_DOUBLE_EQ(f.c->CrossHair(1).PosX(), 5);
}

TEST(RChartMouse, LabelDrag) {
  TAppGuard app;
  TFixture f;
  f.c->SetMouseAction(maDragLabel);
  const int a = f.c->AddTextLabel(10, 5, clBlack, "a", 0);
  const int b = f.c->AddTextLabel(40, 5, clBlack, "b", 0);
  f.c->TextLabels(b).SetAttachToData(tlamXOnly);
  f.c->TextLabels(b).SetPosY(70);
  TTextLabel* moved = nullptr;
  f.c->OnTextLabelMove = [&](TObject*, TTextLabel* l) { moved = l; };
  f.Down(128, 68);
  f.Move(128, 68);
  f.Move(140, 80);
  f.Up(140, 80);
  f.Run();
  EXPECT_EQ(moved, &f.c->TextLabels(b));
  EXPECT_DOUBLE_EQ(f.c->TextLabels(b).PosX(), 45);
  EXPECT_DOUBLE_EQ(f.c->TextLabels(b).PosY(), 80);  // pixels
  EXPECT_EQ(f.c->TextLabels(a).PosX(), 10);
}

TEST(RChartMouse, MoveMessageReportsEverywhereAndCursor) {
  TAppGuard app;
  TFixture f;
  std::vector<std::pair<bool, double>> seen;
  int moves = 0;
  f.c->OnMouseMove = [&](TObject*, TShiftState, int32_t, int32_t) { ++moves; };
  f.c->OnMouseMoveInChart = [&](TObject*, bool in, TShiftState, double x, double) {
    EXPECT_EQ(moves, static_cast<int>(seen.size()) + 1);  // after OnMouseMove
    seen.emplace_back(in, x);
  };
  f.Move(100, 70, false);
  f.Move(10, 70, false);
  f.Run();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].first);
  EXPECT_DOUBLE_EQ(seen[0].second, 25);
  EXPECT_FALSE(seen[1].first);
  EXPECT_DOUBLE_EQ(f.c->MousePosX(), 25);  // kept from the last in-area move
  f.c->SetMouseAction(maZoomWind);
  f.c->SetMouseCursorFixed(false);
  f.Move(100, 70, false);
  f.Run();
  EXPECT_EQ(Screen().Cursor(), 2);
  f.Move(10, 70, false);
  f.Run();
  EXPECT_EQ(Screen().Cursor(), crDefault);
  f.c->SetMouseCursorFixed(true);
  f.Move(100, 70, false);
  f.Run();
  EXPECT_EQ(Screen().Cursor(), crDefault);
}

TEST(RChartMouse, DragZoomAboutCentre) {
  TAppGuard app;
  TFixture f;
  f.c->SetMouseAction(maZoomDrag);
  f.Down(100, 60);
  f.Move(117, 60);  // fx = 1 - 17/170 = 0.9, measured from the press
  f.Up(117, 60);
  f.Run();
  EXPECT_DOUBLE_EQ(f.XLo(), 25 - 22.5);
  EXPECT_DOUBLE_EQ(f.XHi(), 25 + 22.5);
  EXPECT_DOUBLE_EQ(f.YLo(), 0);
}

TEST(RChartMouse, AxisDragRescales) {
  TAppGuard app;
  TFixture f;
  TScalePropsHoriz& x = f.c->ScalePropsX(1);
  x.SetMouseAction(maPan);
  double lo = 0, hi = 0;
  ASSERT_TRUE(Rescale(110, 130, 100, 130, 170, 160, 50, 20, 20, 40, 0, 50, maPan, x.ScaleType(), false, 0, 50, lo, hi));
  f.Down(100, 130);
  f.Move(100, 130);  // anchors (any mouse action)
  f.Move(110, 130);
  f.Up(110, 130);
  f.Run();
  EXPECT_DOUBLE_EQ(f.XLo(), lo);
  EXPECT_DOUBLE_EQ(f.XHi(), hi);
  EXPECT_NE(f.XLo(), 0);
  EXPECT_EQ(f.zoomPans, 1);
  // An axis whose mouse action is maNone stays.
  x.SetMouseAction(maNone);
  f.Down(100, 130);
  f.Move(100, 130);
  f.Move(130, 130);
  f.Up(130, 130);
  f.Run();
  EXPECT_DOUBLE_EQ(f.XLo(), lo);
  EXPECT_EQ(f.zoomPans, 1);
}

// A right press, MouseBoxAbort or Escape during a drag of the view brings
// back the view of the press (the zoom windows' rule); the still-held left
// button does nothing more until released, and the next press drags again.
TEST(RChartMouse, DragCancelledByRightPressAbortOrEscape) {
  const struct {
    TMouseActMode Mode;
    bool Axis;  // a drag of the X axis (the first move anchors it)
  } drags[] = {{maPan, false}, {maPanVert, false}, {maZoomDrag, false}, {maNone, true}};
  for (const auto& d : drags)
    for (TCancel how : {ctRight, ctAbort, ctEscape}) {
      SCOPED_TRACE(kCancelNames[how]);
      TAppGuard app;
      TFixture f;
      f.c->SetMouseAction(d.Mode);
      f.c->ScalePropsX(1).SetMouseAction(d.Axis ? maPan : maNone);
      f.c->SetRange(1, 10, 2, 30, 6);
      const int y = d.Axis ? 130 : 60;
      const auto view = [&] { return std::vector<double>{f.XLo(), f.XHi(), f.YLo(), f.YHi()}; };
      const std::vector<double> pressed = view();
      f.Down(100, y);
      f.Move(100, y);
      f.Move(120, y + 10);
      f.Run();
      ASSERT_NE(view(), pressed) << int{d.Mode};
      const int pans = f.zoomPans;
      f.Cancel(how, 120, y + 10);
      f.Run();
      EXPECT_EQ(view(), pressed) << int{d.Mode};
      EXPECT_EQ(f.zoomPans, pans + 1);
      f.Move(140, y + 20);
      if (how == ctRight) f.Up(140, y + 20, mbRight);
      f.Move(90, y - 10);
      f.Up(90, y - 10);
      f.Run();
      EXPECT_EQ(view(), pressed) << int{d.Mode};
      EXPECT_EQ(f.zoomPans, pans + 1);
      f.Down(100, y);
      f.Move(100, y);
      f.Move(120, y + 10);
      f.Up(120, y + 10);
      f.Run();
      EXPECT_NE(view(), pressed) << int{d.Mode};
    }
}

// Crosshair and label drags follow the same rule: the right press,
// MouseBoxAbort or Escape puts the crosshair or label back where the press found it
// (with its move event), the held button then moves nothing, and the next
// press drags again.  A cancel before the first move has chosen what to drag
// holds the button as well.
TEST(RChartMouse, CrossHairAndLabelDragsCancelledByRightPressAbortOrEscape) {
  for (TMouseActMode mode : {maDragCrossH, maDragLabel})
    for (TCancel how : {ctRight, ctAbort, ctEscape}) {
      SCOPED_TRACE(kCancelNames[how]);
      TAppGuard app;
      TFixture f;
      f.c->SetMouseAction(mode);
      f.c->CrossHair(1).SetMode(chBoth);
      f.c->CrossHair(1).SetPos(40, 5);
      f.c->AddTextLabel(40, 5, clBlack, "a", 0);
      int events = 0;
      f.c->OnCrossHairMove = [&](TObject*, TCrossHair*) { ++events; };
      f.c->OnTextLabelMove = [&](TObject*, TTextLabel*) { ++events; };
      const auto at = [&] {
        return mode == maDragCrossH ? std::pair{f.c->CrossHair(1).PosX(), f.c->CrossHair(1).PosY()}
                                    : std::pair{f.c->TextLabels(1).PosX(), f.c->TextLabels(1).PosY()};
      };
      const auto from = at();
      f.Down(130, 70);
      f.Move(130, 70);
      f.Move(110, 90);
      f.Run();
      ASSERT_NE(at(), from) << int{mode};
      f.Cancel(how, 110, 90);
      f.Run();
      EXPECT_EQ(at(), from) << int{mode};
      EXPECT_EQ(events, 2) << int{mode};
      f.Move(100, 100);
      if (how == ctRight) f.Up(100, 100, mbRight);
      f.Move(90, 80);
      f.Up(90, 80);
      f.Run();
      EXPECT_EQ(at(), from) << int{mode};
      EXPECT_EQ(events, 2);
      // Cancelled before the first move.
      f.Down(130, 70);
      f.Cancel(how, 130, 70);
      f.Move(130, 70);
      f.Move(110, 90);
      f.Up(110, 90);
      f.Run();
      EXPECT_EQ(at(), from) << int{mode};
      f.Down(130, 70);
      f.Move(130, 70);
      f.Move(110, 90);
      f.Up(110, 90);
      f.Run();
      EXPECT_NE(at(), from) << int{mode};
    }
}

// A drag cancelled before its first move ends for good, also without the
// capture of a dispatched press (the handlers called by a derived control):
// the held button then moves neither the item nor the axis it passes over.
TEST(RChartMouse, DragCancelledBeforeItsFirstMoveEndsForGood) {
  for (TMouseActMode mode : {maDragCrossH, maDragLabel, maPan})
    for (bool byAbort : {false, true}) {
      TAppGuard app;
      TFixture f;
      f.DragTargets(mode);
      const std::vector<double> was = f.Dragged();
      f.c->MouseDown(mbLeft, {}, 130, 70);
      if (byAbort) {
        f.c->MouseBoxAbort();
      } else {
        f.c->MouseDown(mbRight, {ssLeft}, 130, 70);
        f.c->MouseUp(mbRight, {ssLeft}, 130, 70);
      }
      for (TPoint p : {TPoint{130, 70}, TPoint{110, 90}, TPoint{100, 130}, TPoint{120, 130}})
        f.c->MouseMove({ssLeft}, p.X, p.Y);
      f.c->MouseUp(mbLeft, {}, 120, 130);
      EXPECT_EQ(f.Dragged(), was) << int{mode} << " " << byAbort;
      EXPECT_EQ(f.zoomPans, 0) << int{mode} << " " << byAbort;
    }
}

// A right press or Escape ends a zoom window as MouseBoxAbort does: the left
// button released after it zooms nothing.
TEST(RChartMouse, ZoomWindowEndedByARightPressOrEscape) {
  for (TCancel how : {ctRight, ctEscape}) {
    SCOPED_TRACE(kCancelNames[how]);
    TAppGuard app;
    TFixture f;
    f.c->SetMouseAction(maZoomWind);
    f.Down(70, 40);
    f.Move(130, 90);
    f.Run();
    ASSERT_EQ(f.c->ZoomState(), zsDrawWin);
    f.Cancel(how, 130, 90);
    f.Run();
    EXPECT_EQ(f.c->ZoomState(), zsNormal);
    f.Move(140, 100);
    f.Up(140, 100);
    if (how == ctRight) f.Up(140, 100, mbRight);
    f.Run();
    EXPECT_EQ(f.XLo(), 0);
    EXPECT_EQ(f.XHi(), 50);
    EXPECT_EQ(f.zoomPans, 0);
  }
}

// Escape is the chart's while its mouse work goes on (a drag, a mouse box),
// before the form's cancel button and after the chart's OnKeyDown, which may
// keep it; otherwise the cancel button takes it as from any control.
TEST(RChartMouse, EscapeIsTheChartsWhileItsMouseWorkGoesOn) {
  TAppGuard app;
  TFixture f;
  auto* cancel = new TButton(&f.form);
  cancel->SetParent(&f.form);
  cancel->SetBounds(200, 200, 75, 25);
  cancel->SetCancel(true);
  int clicks = 0;
  cancel->OnClick = [&](TObject*) { ++clicks; };
  f.c->SetMouseAction(maPan);
  EXPECT_EQ(f.c->WMGetDlgCode(), DLGC_WANTARROWS | DLGC_WANTTAB);
  f.Key(VK_ESCAPE);
  f.Run();
  EXPECT_EQ(clicks, 1);

  const auto view = [&] { return std::vector<double>{f.XLo(), f.XHi(), f.YLo(), f.YHi()}; };
  const std::vector<double> pressed = view();
  bool keep = true;
  f.c->OnKeyDown = [&](TObject*, uint16_t& Key, TShiftState) {
    if (Key == VK_ESCAPE && keep) Key = 0;
  };
  f.Down(100, 60);
  f.Move(120, 70);
  f.Key(VK_ESCAPE);  // kept by the handler
  f.Run();
  EXPECT_NE(view(), pressed);
  keep = false;
  f.Key(VK_ESCAPE);
  f.Run();
  EXPECT_EQ(view(), pressed);
  f.Up(120, 70);
  f.Run();
  EXPECT_EQ(clicks, 1);

  // A mouse box waiting for its first corner.
  f.Key(VK_ESCAPE);
  double xl = 99, yl = 99, xh = 99, yh = 99;
  EXPECT_FALSE(f.c->MouseBox(xl, yl, xh, yh));
  EXPECT_EQ(xl, 99);
  EXPECT_EQ(clicks, 1);
}

// A view set by others during a pan (the application's wheel zoom) is where
// the pan goes on from, and what a cancel brings back.
TEST(RChartMouse, PanGoesOnFromAWheelZoom) {
  TAppGuard app;
  TFixture f;
  f.c->SetMouseAction(maPan);
  f.c->OnMouseWheel = [&](TObject*, TShiftState, int32_t, TPoint, bool& Handled) {
    f.c->SetRange(1, 10, 3, 35, 8);
    Handled = true;
  };
  f.Down(100, 60);
  f.Move(110, 60);
  f.Run();
  EXPECT_DOUBLE_EQ(f.XLo(), -5);
  Application().Post(TMessage::MouseWheel(f.c, TShiftState{ssLeft}, 120, 110, 60));
  f.Move(120, 70);  // 10 pixels of the zoomed view: X by 2.5, Y by 0.5
  f.Run();
  EXPECT_DOUBLE_EQ(f.XLo(), 7.5);
  EXPECT_DOUBLE_EQ(f.XHi(), 32.5);
  EXPECT_DOUBLE_EQ(f.YLo(), 3.5);
  EXPECT_DOUBLE_EQ(f.YHi(), 8.5);
  f.Down(120, 70, mbRight);
  f.Run();
  EXPECT_DOUBLE_EQ(f.XLo(), 10);
  EXPECT_DOUBLE_EQ(f.YHi(), 8);
  f.Up(120, 70, mbRight);
  f.Move(140, 90);
  f.Up(140, 90);
  f.Run();
  EXPECT_DOUBLE_EQ(f.XLo(), 10);
  EXPECT_DOUBLE_EQ(f.YHi(), 8);
}

// A captured pointer may be anywhere (the dispatcher hands on up to 2^28,
// a derived control any integer): moves and presses at the ends of the
// coordinates act as the geometry says, without wrapped arithmetic, and no
// range is turned over or left without finite ends.
TEST(RChartMouse, PointerFarOutside) {
  // The isometric zoom window takes its height from its width: a pointer far
  // above the plot marks what a pointer on the top edge marks.
  const auto isometric = [](int32_t Y, bool Direct) {
    TAppGuard app;
    TFixture f;
    f.c->SetIsometric(true);
    f.c->SetMouseAction(maZoomWind);
    f.Down(100, 60);
    f.Run();
    if (Direct) {
      f.c->MouseMove({ssLeft}, 60, Y);
    } else {
      f.Move(60, Y);
      f.Run();
    }
    f.Up(60, Y);
    f.Run();
    return std::vector<double>{f.XLo(), f.XHi(), f.YLo(), f.YHi()};
  };
  const std::vector<double> top = isometric(20, false);
  EXPECT_EQ(isometric(-300000000, false), top);
  EXPECT_EQ(isometric(INT32_MIN, true), top);
  // A drag anchored far outside pans by the whole distance; a drag zoom that
  // would turn the range over leaves it.
  for (TMouseActMode mode : {maPan, maZoomDrag})
    for (int32_t far : {-(1 << 28), INT32_MIN}) {
      TAppGuard app;
      TFixture f;
      f.c->SetMouseAction(mode);
      f.c->MouseDown(mbLeft, {}, far, far);
      f.c->MouseMove({ssLeft}, 100, 60);
      f.c->MouseUp(mbLeft, {}, 100, 60);
      if (mode == maPan) {
        EXPECT_DOUBLE_EQ(f.XLo(), -(100.0 - far) / 2) << far;  // 2 pixels a unit
        EXPECT_DOUBLE_EQ(f.YLo(), (60.0 - far) / 10) << far;
      } else {
        EXPECT_EQ(f.XLo(), 0) << far;
        EXPECT_EQ(f.XHi(), 50) << far;
        EXPECT_EQ(f.YHi(), 10) << far;
      }
    }
  // A crosshair at the end of the pixels: the veto handler gets the offset
  // from it limited to the integers.
  TAppGuard app;
  TFixture f;
  f.c->SetMouseAction(maDragCrossH);
  f.c->CrossHair(1).SetMode(chVert);
  f.c->CrossHair(1).SetPos(-1e300, 5);
  int32_t dx = 0;
  f.c->OnBeforeCrossHairMove = [&](TObject*, TCrossHair*, int32_t DX, int32_t, bool& Allow) {
    dx = DX;
    Allow = false;
  };
  f.Down(100, 60);
  f.Move(100, 60);
  f.Up(100, 60);
  f.Run();
  EXPECT_EQ(dx, INT32_MAX);
}

// A new picture of the chart while a figure is drawn (a crosshair that
// follows the pointer, a paint) shows the figure again at once, so that an
// application may move its crosshairs meanwhile.
TEST(RChartMouse, FiguresShownAgainOverANewPicture) {
  TBitmap lineBmp(170, 160);
  XorLine(lineBmp.Canvas(), {60, 30}, {100, 80});
  const PixelSet line = Ink(lineBmp);
  const std::pair<const char*, std::function<void(TCustomRChart&)>> repaints[] = {
      {"crosshair", [](TCustomRChart& c) { c.CrossHairSetPos(1, 20, 4); }},
      {"paint", [](TCustomRChart& c) { c.Paint(); }},
  };
  const TMouseActMode box = maNone;  // the modal mouse box
  for (TMouseActMode figure : {maZoomWind, maSelectRect, maRubberBand, box})
    for (const auto& [name, repaint] : repaints) {
      TAppGuard app;
      const auto setUp = [](TFixture& f) { f.c->CrossHairSetup(1, clRed, chBoth, psDot, 1); };
      TFixture plain;
      setUp(plain);
      repaint(*plain.c);
      TFixture f;
      setUp(f);
      f.c->SetMouseAction(figure);
      PixelSet shown;
      f.Down(60, 30);
      f.Move(100, 80);
      Application().Post(TMessage::Invoke([&, &repaint = repaint] {
        repaint(*f.c);
        shown = Changed(plain.c->Surface(), f.c->Surface());
      }));
      f.Down(100, 80, mbRight);
      f.Up(100, 80, mbRight);
      if (figure == box) {
        double xl, yl, xh, yh;
        EXPECT_FALSE(f.c->MouseBox(xl, yl, xh, yh));
      } else {
        f.Run();
      }
      EXPECT_EQ(shown, figure == maRubberBand ? line : Frame(60, 30, 100, 80)) << int{figure} << " " << name;
      EXPECT_EQ(Changed(plain.c->Surface(), f.c->Surface()), PixelSet()) << int{figure} << " " << name;
    }
}

// The mouse box and the zoom windows hold on to the data point pressed: the
// chart resized while one is drawn (or before its first move) shows it from
// where that point lies now, and the box reports it, the window zooms from it.
TEST(RChartMouse, FiguresAnchoredAtTheDataPointPressed) {
  // Resized to 270 x 200: x = 50 + 4 X, y = 160 - 14 Y; the press at (60, 30)
  // was at (5, 9), now at (70, 34).
  const auto resize = [](TCustomRChart& c) {
    c.SetBounds(0, 0, 270, 200);
    c.Update();
  };
  for (TMouseActMode figure : {maZoomWindPos, maNone})
    for (bool moved : {true, false}) {
      TAppGuard app;
      TFixture plain;
      resize(*plain.c);
      TFixture f;
      f.c->SetMouseAction(figure);
      PixelSet shown, renewed;
      f.Down(60, 30);
      if (moved) f.Move(100, 80);
      Application().Post(TMessage::Invoke([&] {
        resize(*f.c);
        renewed = Changed(plain.c->Surface(), f.c->Surface());
      }));
      f.Move(100, 80);
      Application().Post(TMessage::Invoke([&] { shown = Changed(plain.c->Surface(), f.c->Surface()); }));
      f.Up(140, 100);
      if (figure == maNone) {
        double xl = 0, yl = 0, xh = 0, yh = 0;
        ASSERT_TRUE(f.c->MouseBox(xl, yl, xh, yh));
        EXPECT_DOUBLE_EQ(xl, 5);
        EXPECT_DOUBLE_EQ(yh, 9);
        EXPECT_DOUBLE_EQ(xh, 22.5);  // the release at (140, 100)
        EXPECT_DOUBLE_EQ(yl, 60.0 / 14);
      } else {
        f.Run();
        EXPECT_DOUBLE_EQ(f.XLo(), 5);
        EXPECT_DOUBLE_EQ(f.YHi(), 9);
        EXPECT_DOUBLE_EQ(f.XHi(), 12.5);  // the last corner drawn, (100, 80)
        EXPECT_DOUBLE_EQ(f.YLo(), 80.0 / 14);
      }
      const PixelSet frame = Frame(70, 34, 100, 80);
      EXPECT_EQ(renewed, moved ? frame : PixelSet()) << int{figure} << " " << moved;
      EXPECT_EQ(shown, frame) << int{figure} << " " << moved;
    }
}
