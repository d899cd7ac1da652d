// The Smith chart: conversions (closed values and complex-arithmetic
// references), settings and what repaints, the range setters, window creation,
// labels by diagram size, the circles' and arcs' rays, and the drawn diagram.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "qel/charts/Qel_rchart.h"
#include "qel/platform/CanvasRecorder.h"
#include "qel/platform/Forms.h"
#include "qel/platform/Printers.h"
#include "qel/platform/tests/AppGuard.h"

using namespace qel;

namespace {

class TCountingSmith : public TSmithChart {
 public:
  using TSmithChart::TSmithChart;
  // Counts the paints that draw.
  void Paint() override {
    if (!SuppressPaint()) ++Paints;
    TSmithChart::Paint();
  }
  void MakeWindow() { HandleNeeded(); }
  int Paints = 0;
};

// A painting chart whose diagram is D pixels wide (X range -1 .. 1), in a
// plot area PlotH pixels tall (else D + 2): one at least as tall as wide.
std::unique_ptr<TCountingSmith> MakeChart(int32_t D, int32_t PlotH = 0) {
  auto c = std::make_unique<TCountingSmith>(nullptr);
  c->MakeWindow();
  c->SetBounds(0, 0, D + 70, (PlotH > 0 ? PlotH : D) + 60);
  c->SetRangeXLow(-1);
  c->SetRangeXHigh(1);
  return c;
}

// The diagram drawn onto a bitmap of the plot area's size, with a recorder.
struct TDrawn {
  TBitmap Bmp;
  TCanvasRecorder Rec;
  explicit TDrawn(TSmithChart& c)
      : Bmp(c.Width() - c.MarginLeft() - c.MarginRight() + 1, c.Height() - c.MarginTop() - c.MarginBottom() + 1),
        Rec(Bmp.Canvas()) {
    c.InitGraf(Bmp.Canvas(), 0, 0, Bmp.Width(), Bmp.Height());
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> t;
    for (const TCanvasRecord* r : Rec.Calls(TCanvasOp::TextOut)) t.push_back(r->Text);
    return t;
  }
};

// The plot-area pixel of a reflection coefficient.
TPoint Pix(const TSmithChart& c, double u, double w) {
  int32_t x, y;
  c.R2M(u, w, x, y);
  return {x - c.MarginLeft(), y - c.MarginTop()};
}

// The angle of a ray point as seen from a box centre, y pointing up.
double RayAngle(const TCanvasRecord& arc, int ray) {
  const TPoint a = arc.Points[0], b = arc.Points[1], p = arc.Points[static_cast<size_t>(2 + ray)];
  const double cx = (a.X + b.X - 1) / 2.0, cy = (a.Y + b.Y - 1) / 2.0;
  return std::atan2(-(p.Y - cy), p.X - cx);
}

double AngleDiff(double a, double b) { return std::remainder(a - b, 2 * std::numbers::pi); }

}  // namespace

// ---- conversions ----------------------------------------------------------------------------

TEST(SmithConversions, ClosedValuesAndFailureValues) {
  struct Case {
    double r, x, u, w;
  } toRefl[] = {
      {1, 0, 0, 0},
      {1, 1, 0.2, 0.4},
      {0, 0, -1, 0},
      {0, 1, 0, 1},
      // r = -1: the finite limits on the unit circle, and the pole
      {-1, 2, 1, 1},
      {-1, -0.5, 1, -4},
      {-1, 0, 1, 0},
      // far out: g -> 1
      {1e300, 1, 1, 0},
      {1, 1e300, 1, 2e-300},
  };
  for (const Case& c : toRefl) {
    EXPECT_DOUBLE_EQ(TSmithChart::CalcReflectionReal(c.r, c.x), c.u) << c.r << " " << c.x;
    EXPECT_DOUBLE_EQ(TSmithChart::CalcReflectionImag(c.r, c.x), c.w) << c.r << " " << c.x;
  }
  struct Back {
    double u, w, r, x;
  } toZ[] = {
      {0, 0, 1, 0}, {-1, 0, 0, 0}, {1, 0, 1.7e38, 1.7e38}, {0.2, 0.4, 1, 1}, {0, -1, 0, -1},
  };
  for (const Back& c : toZ) {
    EXPECT_DOUBLE_EQ(TSmithChart::CalcResistance(c.u, c.w), c.r) << c.u << " " << c.w;
    EXPECT_DOUBLE_EQ(TSmithChart::CalcReactance(c.u, c.w), c.x) << c.u << " " << c.w;
  }
}

TEST(SmithConversions, AgreeWithComplexArithmetic) {
  // Written by tests/data/smith_conversions.py: the doubles nearest to the exact values.
  struct Row {
    double a, b, c, d;
  };
  const Row toRefl[] = {
      {0.0, 0.0, -1.0, 0.0},
      {1.0, 0.0, 0.0, 0.0},
      {1.0, 1.0, 0.2, 0.4},
      {0.5, -2.0, 0.52, -0.64},
      {2.0, 3.0, 0.6666666666666666, 0.3333333333333333},
      {10.0, 0.1, 0.8181968432360962, 0.0016527559705809438},
      {0.01, 50.0, 0.9991923295618456, 0.03998368505714928},
      {1000000.0, 1.0, 0.999998000002, 1.999996000004e-12},
      {3.7, -0.25, 0.5756686604220743, -0.022570815934996047},
      {0.0, 1.0, 0.0, 1.0},
      {0.0, -7.5, 0.9650655021834061, -0.26200873362445415},
      {-0.5, 0.5, -1.0, 2.0},
      {-3.0, 2.0, 1.5, 0.5},
      {1e-09, 1e-09, -0.999999998, 1.999999996e-09},
      {1.0000000009313226, 3e-10, 4.656612871133988e-10, 1.499999998603016e-10},
      {0.5403023058681398, 0.8414709848078965, 1.572962909341239e-17, 0.5463024898437905},
      {0.6, 0.8, 1.3877787807814457e-17, 0.5},
      {1e+200, 3e+199, 1.0, 5.504587155963303e-201},
      {2e-300, 1e+155, 1.0, 2e-155},
  };
  const Row toZ[] = {
      {0.0, 0.0, 1.0, 0.0},
      {-1.0, 0.0, 0.0, 0.0},
      {0.5, 0.5, 1.0, 2.0},
      {-0.3, 0.8, 0.11587982832618023, 0.6866952789699571},
      {0.9, -0.1, 9.0, -10.000000000000002},
      {0.999, 0.0, 1998.9999999999982, 0.0},
      {0.0, 1.0, 0.0, 1.0},
      {0.0, -1.0, 0.0, -1.0},
      {0.6, 0.8, -5.551115123125783e-17, 2.0},
      {-0.2, -0.3, 0.5686274509803921, -0.39215686274509803},
      {2.0, 1.0, -2.0, 1.0},
      {1.0, 0.001, -1.0, 2000.0},
      {-0.4161468365471424, 0.9092974268256817, -1.4852258010723893e-17, 0.6420926159343306},
      {-0.9999999999990905, 1e-12, 4.547473508864209e-13, 5.000000000004548e-13},
      {0.9999999999990905, 1e-13, 2172756244316.1606, 238897075494.96298},
      {0.955336489125606, -0.29552020666133955, 1.018172697022862e-15, -6.61659150558995},
  };
  // Each part within an ulp of its own size, or (where the part comes out of
  // cancellation) within 1e-18 of the value's modulus.
  auto near = [](double got, double want, double modulus) {
    const double e = std::abs(got - want);
    return e <= 2.3e-16 * std::abs(want) || e <= 1e-18 * modulus;
  };
  for (const Row& t : toRefl) {
    const double u = TSmithChart::CalcReflectionReal(t.a, t.b), w = TSmithChart::CalcReflectionImag(t.a, t.b);
    const double m = std::hypot(t.c, t.d);
    EXPECT_TRUE(near(u, t.c, m)) << t.a << " " << t.b << ": " << u << " " << t.c;
    EXPECT_TRUE(near(w, t.d, m)) << t.a << " " << t.b << ": " << w << " " << t.d;
  }
  for (const Row& t : toZ) {
    const double r = TSmithChart::CalcResistance(t.a, t.b), x = TSmithChart::CalcReactance(t.a, t.b);
    const double m = std::hypot(t.c, t.d);
    EXPECT_TRUE(near(r, t.c, m)) << t.a << " " << t.b << ": " << r << " " << t.c;
    EXPECT_TRUE(near(x, t.d, m)) << t.a << " " << t.b << ": " << x << " " << t.d;
  }
}

// ---- settings, ranges and painting ------------------------------------------------------------

TEST(SmithChart, DefaultsAndWindowCreation) {
  TAppGuard app;
  TCountingSmith c(nullptr);
  EXPECT_EQ(c.GridColorLight(), TColor{0xDBDBDB});
  EXPECT_EQ(c.GridColorDark(), TColor{0xA7A7A7});
  EXPECT_EQ(c.DiagramColor(), TColor{0xF8E8E8});
  EXPECT_TRUE(c.Isometric());
  EXPECT_EQ(c.GridStyle(), gsPoints);
  EXPECT_EQ(c.GridDx(), 0);
  EXPECT_EQ(c.GridDy(), 0);
  EXPECT_EQ(c.PanGridDx(), 1);
  EXPECT_EQ(c.PanGridDy(), 1);
  EXPECT_EQ(c.PanGridOffsX(), 0);
  EXPECT_EQ(c.PanGridOffsY(), 0);
  EXPECT_FALSE(c.Scale1X().Visible() || c.Scale1Y().Visible() || c.Scale2X().Visible() || c.Scale2Y().Visible());
  // -1.2 .. 1.2 both ways at least: the plot area (211 x 141 pixels) is
  // wider than tall, so Y as set and X wider about the centre
  EXPECT_NEAR(c.RangeYLow(), -1.2, 1e-12);
  EXPECT_NEAR(c.RangeYHigh(), 1.2, 1e-12);
  EXPECT_NEAR(c.RangeXLow(), -1.2 * 211 / 141, 1e-12);
  EXPECT_NEAR(c.RangeXHigh(), 1.2 * 211 / 141, 1e-12);
  // no paint before the window exists, none when it comes
  EXPECT_TRUE(c.SuppressPaint());
  c.SetDiagramColor(0x123456);
  c.MakeWindow();
  EXPECT_FALSE(c.SuppressPaint());
  EXPECT_EQ(c.Paints, 0);
  c.SetDiagramColor(0x654321);
  EXPECT_EQ(c.Paints, 1);
}

TEST(SmithChart, ColoursRepaintOnlyWhenChanged) {
  TAppGuard app;
  auto c = MakeChart(300);
  struct Case {
    void (TSmithChart::*set)(TColor);
    TColor (TSmithChart::*get)() const;
  } cases[] = {{&TSmithChart::SetGridColorLight, &TSmithChart::GridColorLight},
               {&TSmithChart::SetGridColorDark, &TSmithChart::GridColorDark},
               {&TSmithChart::SetDiagramColor, &TSmithChart::DiagramColor}};
  for (const Case& k : cases) {
    const TColor old = (*c.*k.get)();
    c->SetAutoRedraw(false);  // the colours paint whatever AutoRedraw says
    c->Paints = 0;
    (*c.*k.set)(old);
    EXPECT_EQ(c->Paints, 0);
    (*c.*k.set)(0x102030);
    EXPECT_EQ(c->Paints, 1);
    EXPECT_EQ((*c.*k.get)(), TColor{0x102030});
  }
}

// The X span set is the side of the square shown: in a plot area taller
// than wide X as set and Y longer, in one wider than tall Y spanning it and
// X longer about the centre set.
TEST(SmithChart, RangeSettersKeepTheChartIsometric) {
  TAppGuard app;
  for (const bool tall : {true, false}) {
    SCOPED_TRACE(tall ? "tall" : "wide");
    auto c = tall ? MakeChart(200, 400) : MakeChart(400, 200);  // plot areas 201 x 401, 401 x 201
    const double aspect = tall ? 401.0 / 201.0 : 201.0 / 401.0;
    // the X and Y spans shown for the X span set
    const auto spanX = [&](double Set) { return tall ? Set : Set / aspect; };
    const auto spanY = [&](double Set) { return tall ? Set * aspect : Set; };
    struct Case {
      void (TSmithChart::*set)(double);
      double value;
      double xlo, xhi;  // the X range set
    } cases[] = {
        {&TSmithChart::SetRangeXLow, -2, -2, 1},
        {&TSmithChart::SetRangeXHigh, 3, -2, 3},
        {&TSmithChart::SetRangeYLow, 0, -2, 3},
    };
    for (const Case& k : cases) {
      c->SetAutoRedraw(false);
      c->Paints = 0;
      (*c.*k.set)(k.value);
      EXPECT_EQ(c->Paints, 1);
      const double mid = (k.xlo + k.xhi) / 2, span = k.xhi - k.xlo;
      EXPECT_NEAR(c->RangeXLow(), mid - spanX(span) / 2, 1e-12);
      EXPECT_NEAR(c->RangeXHigh(), mid + spanX(span) / 2, 1e-12);
      EXPECT_NEAR(c->RangeYHigh() - c->RangeYLow(), spanY(span), 1e-12);
    }
    // Y's low end 0 moved the centre to half the old high end
    EXPECT_NEAR(c->RangeYLow() + c->RangeYHigh(), spanY(5) / 2, 1e-12);

    // CenterChart keeps both widths and centres them on the origin
    c->SetRange(0.25, -0.5, 1.75, 0.4);
    const double wx = c->RangeXHigh() - c->RangeXLow(), wy = c->RangeYHigh() - c->RangeYLow();
    c->CenterChart();
    EXPECT_DOUBLE_EQ(c->RangeXLow(), -wx / 2);
    EXPECT_DOUBLE_EQ(c->RangeXHigh(), wx / 2);
    EXPECT_DOUBLE_EQ(c->RangeYLow(), -wy / 2);
    EXPECT_DOUBLE_EQ(c->RangeYHigh(), wy / 2);
  }
}

// The diagram stays round and whole in a plot area of any shape: the square
// set shows whole, also after resizes and CenterChart, and a resize back
// brings the ranges back.
TEST(SmithChart, DiagramStaysRoundAndWholeInAnyArea) {
  TAppGuard app;
  TCountingSmith c(nullptr);
  c.MakeWindow();
  c.SetMarginLeft(16);
  c.SetMarginRight(16);
  c.SetMarginTop(40);
  c.SetMarginBottom(16);
  c.SetBounds(0, 0, 640, 636);
  c.SetRangeXLow(-1.16);
  c.SetRangeXHigh(1.16);
  c.CenterChart();
  const std::vector<double> first = {c.RangeXLow(), c.RangeXHigh(), c.RangeYLow(), c.RangeYHigh()};
  const struct {
    int32_t w, h;
  } sizes[] = {{1000, 500}, {500, 1000}, {1000, 500}, {300, 300}, {2000, 200}, {640, 636}};
  for (const auto& z : sizes) {
    SCOPED_TRACE(std::to_string(z.w) + " x " + std::to_string(z.h));
    c.SetBounds(0, 0, z.w, z.h);
    c.CenterChart();
    const int32_t pw = z.w - 32, ph = z.h - 56;  // the last pixel of the plot area
    int32_t x1, y1, x2, y2, xc, yc;
    c.R2M(-1.16, 1.16, x1, y1);
    c.R2M(1.16, -1.16, x2, y2);
    c.R2M(0, 0, xc, yc);
    // the square of side 2.32 inside the plot area, round, and touching it
    EXPECT_GE(x1, 16);
    EXPECT_LE(x2, 16 + pw);
    EXPECT_GE(y1, 40);
    EXPECT_LE(y2, 40 + ph);
    EXPECT_NEAR(x2 - x1, y2 - y1, 1);
    EXPECT_NEAR(x2 - x1, std::min(pw, ph), 1);
    EXPECT_NEAR(xc, 16 + pw / 2.0, 1);
    EXPECT_NEAR(yc, 40 + ph / 2.0, 1);
  }
  EXPECT_EQ((std::vector<double>{c.RangeXLow(), c.RangeXHigh(), c.RangeYLow(), c.RangeYHigh()}), first);
  // AutoRange shows every item, the data taller than wide or wider than tall
  for (const auto& z : {TPoint{1000, 500}, TPoint{500, 1000}})
    for (const bool upright : {true, false}) {
      c.SetBounds(0, 0, z.X, z.Y);
      c.ClearGraf();
      const std::vector<TPoint> at = {{10, -90}, {30, 90}, {20, 0}};  // hundredths, upright
      for (const TPoint& p : at) c.MarkAt(upright ? p.X / 100.0 : p.Y / 100.0, upright ? p.Y / 100.0 : p.X / 100.0, 3);
      c.AutoRange(0);
      for (const TPoint& p : at) {
        const double u = upright ? p.X / 100.0 : p.Y / 100.0, w = upright ? p.Y / 100.0 : p.X / 100.0;
        EXPECT_TRUE(c.RangeXLow() <= u && u <= c.RangeXHigh() && c.RangeYLow() <= w && w <= c.RangeYHigh())
            << z.X << " x " << z.Y << ": " << u << ", " << w;
      }
    }
}

TEST(SmithChart, AssignAndCrossHair) {
  TAppGuard app;
  auto a = MakeChart(300);
  auto b = MakeChart(300);
  a->SetGridColorLight(1);
  a->SetGridColorDark(2);
  a->SetDiagramColor(3);
  b->Paints = 0;
  b->Assign(a.get());
  EXPECT_EQ(b->GridColorLight(), TColor{1});
  EXPECT_EQ(b->GridColorDark(), TColor{2});
  EXPECT_EQ(b->DiagramColor(), TColor{3});
  EXPECT_GE(b->Paints, 1);
  // a plain chart as the source leaves the colours
  TCustomRChart plain(nullptr);
  b->Assign(&plain);
  EXPECT_EQ(b->DiagramColor(), TColor{3});

  // the crosshair writer copies the settings; crosshair 1 keeps reporting here
  TCrossHair other;
  int otherEvents = 0;
  other.OnChange = [&](TObject*) { ++otherEvents; };
  other.SetColor(0x00FF00);
  other.SetMode(chBoth);
  otherEvents = 0;
  a->SetCrossHair(other);
  EXPECT_EQ(a->CrossHair().Color(), TColor{0x00FF00});
  EXPECT_EQ(a->CrossHair().Mode(), chBoth);
  a->Paints = 0;
  a->CrossHair().SetColor(0x0000FF);
  EXPECT_EQ(otherEvents, 0);
  EXPECT_GE(a->Paints, 1);
  a->CrossHairSetPos(0.5, -0.25);
  EXPECT_EQ(a->CrossHairPosX(), 0.5);
  EXPECT_EQ(a->CrossHairPosY(), -0.25);
  EXPECT_EQ(&a->CrossHair(), &a->CrossHair(1));
}

TEST(SmithChart, PaintLeavesOutTheMouseTrace) {
  TAppGuard app;
  TForm form(nullptr);
  form.SetBounds(0, 0, 400, 400);
  auto* smith = new TSmithChart(&form);
  auto* plain = new TCustomRChart(&form);
  for (TCustomRChart* c : {static_cast<TCustomRChart*>(smith), plain}) {
    c->SetParent(&form);
    c->SetBounds(0, 0, 300, 300);
    c->SetSuppressPaint(false);
    c->SetMouseAction(maDrawMTrace);
  }
  plain->SetVisible(false);
  form.Show();
  Application().ProcessMessages();
  // one stroke across each plot area
  auto stroke = [&](TCustomRChart* c) {
    Application().Post(TMessage::MouseDown(c, mbLeft, {}, 80, 150));
    for (int x = 80; x <= 200; x += 10) Application().Post(TMessage::MouseMove(c, TShiftState{ssLeft}, x, 150));
    Application().Post(TMessage::MouseUp(c, mbLeft, {}, 200, 150));
    Application().ProcessMessages();
  };
  for (TCustomRChart* c : {static_cast<TCustomRChart*>(smith), plain}) {
    c->SetVisible(true);
    c->Paint();
    const int32_t x = 140 - c->MarginLeft(), y = 150 - c->MarginTop();
    const TColor before = c->PlotBitmap().GetPixel(x, y);
    stroke(c);
    ASSERT_GT(c->NumMTracePoints(), 2);
    c->Paint();
    EXPECT_EQ(c->PlotBitmap().GetPixel(x, y) == before, c == smith);
    c->SetVisible(false);
  }
}

// ---- the diagram ------------------------------------------------------------------------------

TEST(SmithDiagram, LabelsByDiagramSize) {
  TAppGuard app;
  const std::vector<std::string> level1 = {"0",    "0.2", "0.5", "1", "2",  "10", "5",   "0.2", "-0.2", "0.5",
                                           "-0.5", "1",   "-1",  "2", "-2", "10", "-10", "5",   "-5"};
  struct Case {
    int32_t D;
    size_t count;
    std::vector<std::string> adds;  // beyond the level-1 labels
  } cases[] = {
      {300, 19, {}},
      {301, 25, {"0.7", "1.5", "0.7", "-0.7", "1.5", "-1.5"}},
      {501, 40, {"0.1", "-0.1", "1.2", "-3"}},
      {751, 49, {"2.5", "-2.5", "4", "7", "-7"}},
      {900, 49, {}},
      {901, 58, {"0.6", "-0.6", "0.8", "-0.9", "0.9"}},
  };
  for (const Case& k : cases) {
    auto c = MakeChart(k.D);
    ASSERT_EQ(Pix(*c, 1, 0).X - Pix(*c, -1, 0).X, k.D);
    TDrawn d(*c);
    std::vector<std::string> got = d.Texts();
    EXPECT_EQ(got.size(), k.count) << k.D;
    std::multiset<std::string> have(got.begin(), got.end());
    for (const std::string& t : level1) EXPECT_TRUE(have.count(t)) << k.D << " " << t;
    for (const std::string& t : k.adds) EXPECT_TRUE(have.count(t)) << k.D << " " << t;
    if (k.D == 300) {
      std::multiset<std::string> want(level1.begin(), level1.end());
      EXPECT_EQ(have, want);
    }
  }
}

TEST(SmithDiagram, LabelPlacement) {
  TAppGuard app;
  auto c = MakeChart(600);
  TDrawn d(*c);
  TCanvas& cv = d.Bmp.Canvas();
  const TPoint cen = Pix(*c, 0, 0);
  // the reactance labels come first, the resistance labels from "0" on
  bool resistance = false;
  int checked = 0;
  for (const TCanvasRecord* r : d.Rec.Calls(TCanvasOp::TextOut)) {
    resistance = resistance || r->Text == "0";
    const double v = std::stod(r->Text);
    if (resistance) {
      // centred on the circle's left end, opaque
      const TPoint p = Pix(*c, (v - 1) / (v + 1), 0);
      EXPECT_EQ(r->Points[0].X + cv.TextWidth(r->Text) / 2, p.X) << r->Text;
      EXPECT_EQ(r->Points[0].Y + cv.TextHeight(r->Text) / 2, cen.Y) << r->Text;
      EXPECT_EQ(r->BrushStyle, bsSolid);
      EXPECT_EQ(r->BrushColor, c->DiagramColor());
      continue;
    }
    // centred 10 pixels outwards from the arc's end on the unit circle, transparent
    const double o = 1 / std::abs(v);
    const TPoint p = Pix(*c, (1 - o * o) / (1 + o * o), (v > 0 ? 2 : -2) * o / (1 + o * o));
    const double lx = r->Points[0].X + cv.TextWidth(r->Text) / 2, ly = r->Points[0].Y + cv.TextHeight(r->Text) / 2;
    const double ox = lx - p.X, oy = ly - p.Y;
    EXPECT_NEAR(std::hypot(ox, oy), 10, 1.5) << r->Text;
    const double rx = p.X - cen.X, ry = p.Y - cen.Y;
    EXPECT_GT((ox * rx + oy * ry) / (std::hypot(ox, oy) * std::hypot(rx, ry)), 0.98) << r->Text;
    EXPECT_EQ(r->BrushStyle, bsClear);
    ++checked;
  }
  EXPECT_EQ(checked, 2 * 13);  // levels 1 to 3 at 600 pixels
}

TEST(SmithDiagram, CirclesAndArcsEndWhereTheyShould) {
  TAppGuard app;
  auto c = MakeChart(400);
  TDrawn d(*c);
  const auto arcs = d.Rec.Calls(TCanvasOp::Arc);
  ASSERT_EQ(arcs.size(), 20u + 2 * 19u);
  // resistance circles: rows in table order (5 after 10); the box spans the circle
  const double rs[] = {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1, 1.2, 1.5, 2, 2.5, 3, 4, 7, 10, 5};
  for (size_t k = 0; k < 20; ++k) {
    const double r = rs[k], m = r / (r + 1), q = 1 / (r + 1);
    const TCanvasRecord& a = *arcs[k];
    const TPoint lo = Pix(*c, m - q, -q), hi = Pix(*c, m + q, q);
    EXPECT_EQ(std::min(a.Points[0].X, a.Points[1].X), lo.X) << r;
    EXPECT_EQ(std::max(a.Points[0].X, a.Points[1].X), hi.X) << r;
    EXPECT_EQ(std::min(a.Points[0].Y, a.Points[1].Y), hi.Y) << r;
    EXPECT_EQ(std::max(a.Points[0].Y, a.Points[1].Y), lo.Y) << r;
  }
  // whole circles: 0, 10 and 5; r = 1 leaves out 0.395 rad on each side of (1, 0)
  for (size_t k : {0u, 18u, 19u}) EXPECT_EQ(arcs[k]->Points[2], arcs[k]->Points[3]) << k;
  EXPECT_NEAR(RayAngle(*arcs[10], 0), 0.395, 1e-5);
  EXPECT_NEAR(RayAngle(*arcs[10], 1), -0.395, 1e-5);
  EXPECT_EQ(arcs[10]->PenColor, c->GridColorDark());
  EXPECT_EQ(arcs[9]->PenColor, c->GridColorLight());

  // reactance arcs, upper and lower of each row: from the unit circle to the ray towards (c, 0)
  struct Case {
    size_t k;
    double x, c;
  } cases[] = {{10, 1.0, 1.0}, {18, 10.0, 1.0}, {9, 0.9, 0.084}, {1, 0.1, 0.2}, {17, 7.0, 0.7}};
  for (const Case& t : cases) {
    const double o = 1 / t.x;
    const TCanvasRecord& up = *arcs[20 + 2 * (t.k - 1)];
    const TCanvasRecord& dn = *arcs[21 + 2 * (t.k - 1)];
    const double pu = (1 - o * o) / (1 + o * o), pw = 2 * o / (1 + o * o);
    // the upper circle's centre is (1, o), the lower one's (1, -o)
    EXPECT_NEAR(AngleDiff(RayAngle(up, 0), std::atan2(pw - o, pu - 1)), 0, 2e-3) << t.x;
    EXPECT_NEAR(AngleDiff(RayAngle(up, 1), std::atan2(-o, t.c - 1)), 0, 2e-3) << t.x;
    EXPECT_NEAR(AngleDiff(RayAngle(dn, 0), std::atan2(o, t.c - 1)), 0, 2e-3) << t.x;
    EXPECT_NEAR(AngleDiff(RayAngle(dn, 1), std::atan2(o - pw, pu - 1)), 0, 2e-3) << t.x;
  }
  // 1 and 10 end straight below (above) their centres: at (1, 0)
  EXPECT_NEAR(AngleDiff(RayAngle(*arcs[20 + 18], 1), -std::numbers::pi / 2), 0, 2e-3);
  EXPECT_NEAR(AngleDiff(RayAngle(*arcs[20 + 34], 1), -std::numbers::pi / 2), 0, 2e-3);
}

TEST(SmithDiagram, DrawnPixels) {
  TAppGuard app;
  for (int mirror : {0, 1, 2}) {
    SCOPED_TRACE(mirror);
    auto c = MakeChart(300);
    // the same diagram upside down (Y mirrored) and turned by half a turn (both)
    if (mirror >= 1) {
      c->Scale1Y().SetRangeLow(1);
      c->Scale1Y().SetRangeHigh(-1);
    }
    if (mirror == 2) {
      c->Scale1X().SetRangeLow(1);
      c->Scale1X().SetRangeHigh(-1);
    }
    c->SetGridColorDark(0x0000FF);
    c->SetGridColorLight(0x00C000);
    c->SetDiagramColor(0xF0E0D0);
    c->SetChartColor(0xFFFFFF);
    c->Paint();
    const TBitmap& b = c->PlotBitmap();
    const TPoint cen = Pix(*c, 0, 0);
    // the unit circle's edge: dark within a pixel of the exact point, background
    // just outside, the diagram colour just inside
    for (double t : {-2.6, -1.0, 2.6}) {
      const TPoint p = Pix(*c, std::cos(t), std::sin(t));
      bool edge = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) edge = edge || b.GetPixel(p.X + dx, p.Y + dy) == TColor{0x0000FF};
      EXPECT_TRUE(edge) << t;
      const TPoint out = Pix(*c, 1.03 * std::cos(t), 1.03 * std::sin(t));
      const TPoint in = Pix(*c, 0.97 * std::cos(t), 0.97 * std::sin(t));
      EXPECT_EQ(b.GetPixel(out.X, out.Y), TColor{0xFFFFFF}) << t;
      EXPECT_EQ(b.GetPixel(in.X, in.Y), TColor{0xF0E0D0}) << t;
    }
    // minor resistance circles (no labels at this size) cross the real axis at (r-1)/(r+1),
    // over the axis, with the diagram colour beside them
    for (double r : {0.3, 0.4, 1.2, 3.0}) {
      const TPoint p = Pix(*c, (r - 1) / (r + 1), 0), q = Pix(*c, (r - 1) / (r + 1) - 0.015, 0.02);
      bool circle = false;
      for (int dx = -1; dx <= 1; ++dx) circle = circle || b.GetPixel(p.X + dx, cen.Y) == TColor{0x00C000};
      EXPECT_TRUE(circle) << r;
      EXPECT_EQ(b.GetPixel(q.X, cen.Y), TColor{0x0000FF}) << r;
      EXPECT_EQ(b.GetPixel(q.X, q.Y), TColor{0xF0E0D0}) << r;
    }
    // the arc of reactance 1 (centre (1, 1), major) passes 45 degrees below its centre
    const TPoint on = Pix(*c, 1 - std::sqrt(0.5), 1 - std::sqrt(0.5));
    bool arc = false;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) arc = arc || b.GetPixel(on.X + dx, on.Y + dy) == TColor{0x0000FF};
    EXPECT_TRUE(arc);
    // and no circle or arc leaves the unit circle
    const double R = std::abs(Pix(*c, 1, 0).X - Pix(*c, -1, 0).X) / 2.0;
    int outside = 0;
    for (int32_t y = 0; y < b.Height(); ++y)
      for (int32_t x = 0; x < b.Width(); ++x) {
        const TColor p = b.GetPixel(x, y);
        if ((p == TColor{0x0000FF} || p == TColor{0x00C000}) && std::hypot(x - cen.X, y - cen.Y) > R + 1.5) ++outside;
      }
    EXPECT_EQ(outside, 0);
  }
}

TEST(SmithDiagram, LabelsOnAPrinterCanvasKeepTheirSizeAgainstTheCircles) {
  TAppGuard app;
  auto c = MakeChart(300);
  TBitmap screen(400, 400), paper(400, 400);
  paper.Canvas().SetPrinterCanvas(true);
  paper.Canvas().Font().SetPixelsPerInch(Printer().Resolution());
  paper.Canvas().Font().SetSize(8);
  c->InitGraf(screen.Canvas(), 0, 0, 400, 400);
  c->InitGraf(paper.Canvas(), 0, 0, 400, 400);
  EXPECT_EQ(paper.Canvas().Font().PixelsPerInch(), Printer().Resolution());
  EXPECT_EQ(paper.Canvas().TextHeight("10"), screen.Canvas().TextHeight("10"));
  EXPECT_EQ(paper.Canvas().TextWidth("10"), screen.Canvas().TextWidth("10"));
}

TEST(SmithDiagram, ItemsDrawOverTheDiagram) {
  TAppGuard app;
  auto c = MakeChart(300);
  c->SetDataColor(0x00FFFF);
  const double u = TSmithChart::CalcReflectionReal(0.5, 0.5), w = TSmithChart::CalcReflectionImag(0.5, 0.5);
  c->MarkAt(u, w, 3);
  c->ShowGraf();
  const TPoint p = Pix(*c, u, w);
  EXPECT_EQ(c->PlotBitmap().GetPixel(p.X, p.Y), TColor{0x00FFFF});
}
