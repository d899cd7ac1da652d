// The 3-D surface plot: view, clamps, ranges, scaling, colour coding, the
// frame's corner choice, shading, traversal and axes, mouse rotation and the
// cell hit test, bad input, and a golden picture.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "qel/charts/Qel_plot3d.h"
#include "qel/charts/tests/Golden.h"
#include "qel/platform/Forms.h"
#include "qel/platform/System.h"
#include "qel/platform/tests/AppGuard.h"

using namespace qel;

namespace {

struct Mat3 {
  double m[3][3];
};

// Rx(a) * Rz(b) by an explicit product of the two elementary rotations.
Mat3 RxRz(double aDeg, double bDeg) {
  const double a = aDeg * std::numbers::pi / 180, b = bDeg * std::numbers::pi / 180;
  const double rx[3][3] = {{1, 0, 0}, {0, std::cos(a), -std::sin(a)}, {0, std::sin(a), std::cos(a)}};
  const double rz[3][3] = {{std::cos(b), -std::sin(b), 0}, {std::sin(b), std::cos(b), 0}, {0, 0, 1}};
  Mat3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r.m[i][j] += rx[i][k] * rz[k][j];
  return r;
}

void FillGrid(TPlot3D& p, int C, int R, double (*f)(int, int)) {
  p.GridMat()->Resize(C, R);
  for (int c = 1; c <= C; ++c)
    for (int r = 1; r <= R; ++r) p.GridMat()->SetVal(c, r, f(c, r));
}

}  // namespace

TEST(Plot3D, DefaultsAndRotationMatrix) {
  TPlot3D p(nullptr);
  EXPECT_EQ(p.Width(), 650);
  EXPECT_EQ(p.Height(), 500);
  EXPECT_EQ(p.CentX(), 325);
  EXPECT_EQ(p.CentY(), 250);
  EXPECT_EQ(p.RotMat(1, 3), 0.0);
  EXPECT_DOUBLE_EQ(p.RotMat(3, 3), 0.5);
  EXPECT_DOUBLE_EQ(p.RotMat(1, 1), std::cos(15 * std::numbers::pi / 180));
  EXPECT_EQ(p.RotMat(0, 1), 0.0);
  EXPECT_EQ(p.RotMat(1, 4), 0.0);
  // Elements below 1e-6 are exactly 0: at 90/90 the cosines vanish.
  p.SetViewAngles(90, 90);
  EXPECT_EQ(p.RotMat(1, 1), 0.0);
  EXPECT_EQ(p.RotMat(3, 3), 0.0);
  EXPECT_EQ(p.RotMat(2, 3), -1.0);
}

TEST(Plot3D, AngleWrappingAndClamps) {
  TPlot3D p(nullptr);
  struct Case {
    double in, out;
  };
  for (const Case& c : {Case{400, 40}, Case{-30, 330}, Case{360, 360}, Case{720, 0}, Case{-360, 360},
                        Case{1e300, 0}, Case{-1e300, 360}}) {
    p.SetViewAngleX(c.in);
    EXPECT_DOUBLE_EQ(p.ViewAngleX(), c.out) << c.in;
    EXPECT_TRUE(std::isfinite(p.RotMat(2, 2)));
  }
  p.SetViewAngleZ(-725);
  EXPECT_NEAR(p.ViewAngleZ(), 355, 1e-9);
  p.SetViewAngleX(std::nan(""));  // ignored
  EXPECT_TRUE(std::isfinite(p.ViewAngleX()));

  p.SetMinTickX(1);
  EXPECT_EQ(p.MinTickX(), 2);
  p.SetMinTickX(50);
  EXPECT_EQ(p.MinTickX(), 20);
  p.SetDecPlaceZ(-5);
  EXPECT_EQ(p.DecPlaceZ(), -2);
  p.SetDecPlaceY(99);
  EXPECT_EQ(p.DecPlaceY(), 12);
  p.SetMagnification(10);
  EXPECT_EQ(p.Magnification(), 5);
  p.SetMagnification(0);
  EXPECT_EQ(p.Magnification(), 0.1);
  p.SetColorScaleHigh(-5);  // not above ColorScaleLow 0: ignored
  EXPECT_EQ(p.ColorScaleHigh(), 100);
  p.SetColorScaleLow(100);
  EXPECT_EQ(p.ColorScaleLow(), 0);

  p.SetAutoCenter(false);
  p.SetCentX(100000);
  EXPECT_EQ(p.CentX(), 1300);
  p.SetCentY(-100000);
  EXPECT_EQ(p.CentY(), -500);
  p.SetAutoCenter(true);
  EXPECT_EQ(p.CentX(), 325);
  p.SetCentX(3);  // with AutoCenter: back to the middle
  EXPECT_EQ(p.CentX(), 325);
}

TEST(Plot3D, RangesAndScaling) {
  TPlot3D p(nullptr);
  p.SetRangeZHigh(1);
  p.SetRangeZLow(1);
  EXPECT_EQ(p.RangeZLow(), 0);
  p.SetRangeXHigh(-1);  // equal to the low end -1
  EXPECT_EQ(p.RangeXHigh(), 0);
  p.SetRange(0, 0, 0, 0, 0, 0);
  for (double lo : {p.RangeXLow(), p.RangeYLow(), p.RangeZLow()}) EXPECT_EQ(lo, -0.5);
  for (double hi : {p.RangeXHigh(), p.RangeYHigh(), p.RangeZHigh()}) EXPECT_EQ(hi, 0.5);
  p.SetRange(0, 1, 0, 1, 10, 20);
  EXPECT_DOUBLE_EQ(p.CalcIntZ(10), -150);
  EXPECT_DOUBLE_EQ(p.CalcIntZ(20), 150);
  p.SetRange(5, 1, 0, 1, 0, 1);  // no reordering
  EXPECT_EQ(p.RangeXLow(), 5);

  FillGrid(p, 10, 20, [](int c, int r) { return double(c + r); });
  p.AutoScale();
  EXPECT_DOUBLE_EQ(p.ScaleFactX(), 2);
  EXPECT_DOUBLE_EQ(p.ScaleFactY(), 1);
  EXPECT_DOUBLE_EQ(p.ScaleFactZ(), 1.0 / 28);
  p.GridMat()->Fill(3.0);
  p.AutoScale();
  EXPECT_EQ(p.ScaleFactZ(), 1);
  // Elements that are not numbers do not enter the extent.
  FillGrid(p, 3, 3, [](int c, int) { return c == 2 ? std::nan("") : double(c); });
  EXPECT_EQ(p.MinZ(), 1);
  EXPECT_EQ(p.MaxZ(), 3);
}

TEST(Plot3D, ColourCoding) {
  TPlot3D p(nullptr);
  p.SetColorLow(clBlack);
  p.SetColorHigh(0x00FFFF);
  struct Case {
    TColorCodingMode mode;
    double v;
    TColor want;
  };
  for (const Case& c : {Case{ccmTwoColors, 50, 0x008080}, Case{ccmTwoColors, -7, 0x000000},
                        Case{ccmTwoColors, 1e300, 0x00FFFF}, Case{ccmTwoColors, std::nan(""), 0x000000},
                        Case{ccmThreeColors, 0, 0x000000}, Case{ccmThreeColors, 50, 0xFF0000},
                        Case{ccmThreeColors, 75, 0x808080}, Case{ccmThreeColors, 100, 0x00FFFF}}) {
    p.SetColorCodingMode(c.mode);
    EXPECT_EQ(p.CalcColorCoding(c.v), c.want) << int(c.mode) << " " << c.v;
  }
  p.SetColorCodingMode(ccmColorArray);
  p.IsoColors()->Resize(4);
  for (int i = 1; i <= 4; ++i) p.IsoColors()->SetColorElem(i, TColor(i));
  EXPECT_EQ(p.CalcColorCoding(0), 1u);     // index 0: the first colour
  EXPECT_EQ(p.CalcColorCoding(50), 2u);    // Round(2)
  EXPECT_EQ(p.CalcColorCoding(62.5), 2u);  // Round(2.5) = 2
  EXPECT_EQ(p.CalcColorCoding(100), 4u);
}

TEST(Plot3D, DefaultFrameCornersFacesTraversalAndAxes) {
  TPlot3D p(nullptr);
  p.SetFrameStyle(fsNone);
  p.Paint();  // 1 x 1 grid: box and axes only
  EXPECT_EQ(p.FarCorner(), 0);
  const Mat3 M = RxRz(60, 15);
  auto proj = [&](double x, double y, double z) {
    return TPoint{Round<int32_t>(x * M.m[0][0] + y * M.m[0][1] + z * M.m[0][2] + 325),
                  Round<int32_t>(x * M.m[1][0] + y * M.m[1][1] + z * M.m[1][2] + 250)};
  };
  // Faces 0 (z = +), 4 (x = +) and 1 (y = +) shaded by their depth.
  const TBitmap& b = p.GrafBmp();
  TPoint c0 = proj(0, 0, 150), c4 = proj(150, 0, 0), c1 = proj(0, 150, 0);
  EXPECT_EQ(b.GetPixel(c0.X, c0.Y), 0xDFD7D7u);
  EXPECT_EQ(b.GetPixel(c4.X, c4.Y), 0xCDCACAu);
  EXPECT_EQ(b.GetPixel(c1.X, c1.Y), 0xF3E6E6u);
  // Away from the box the background stays.
  EXPECT_EQ(b.GetPixel(20, 20), 0xFFFFFFu);

  // Ticks: X from corner 2 to 6, Y from 4 to 6, Z from 4 to 5; each tick
  // lies on its edge.
  struct Tick {
    TP3ScaleKind k;
    std::string text;
    int x, y;
  };
  std::vector<Tick> ticks;
  p.OnBeforeDrawScaleLabel = [&](TObject*, TCanvas&, TP3ScaleKind k, std::string& t, int32_t x, int32_t y) {
    ticks.push_back({k, t, x, y});
  };
  p.Paint();
  ASSERT_FALSE(ticks.empty());
  auto onEdge = [](TPoint a, TPoint e, int x, int y) {
    const double cross = double(e.X - a.X) * (y - a.Y) - double(e.Y - a.Y) * (x - a.X);
    const double len = std::hypot(e.X - a.X, e.Y - a.Y);
    return std::fabs(cross) / len <= 1.0;
  };
  const TPoint k2 = proj(-150, 150, -150), k6 = proj(150, 150, -150), k4 = proj(150, -150, -150),
               k5 = proj(150, -150, 150);
  int seen[3] = {0, 0, 0};
  for (const Tick& t : ticks) {
    ++seen[t.k];
    const TPoint a = t.k == p3skX ? k2 : k4, e = t.k == p3skY ? k6 : (t.k == p3skX ? k6 : k5);
    EXPECT_TRUE(onEdge(a, e, t.x, t.y)) << int(t.k) << " " << t.text;
  }
  for (int n : seen) EXPECT_GE(n, 3);
  // The first X tick is the low end -1 at corner 2, the last +1 at corner 6.
  EXPECT_EQ(ticks.front().text, "-1.0");
  EXPECT_EQ((TPoint{ticks.front().x, ticks.front().y}), k2);

  // Traversal: rows and columns ascending at the default view, a descending
  // order at ViewAngleZ 200.
  FillGrid(p, 3, 3, [](int, int) { return 0.0; });
  std::vector<std::pair<int, int>> cells;
  p.OnBeforeRenderPolygon = [&](TObject*, TCanvas&, bool&, int32_t x, int32_t y, const TQuad&, TColor&) {
    cells.emplace_back(x, y);
  };
  p.Paint();
  EXPECT_EQ(cells, (std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {1, 2}, {2, 2}}));
  EXPECT_EQ(p.ProjMapZ(1, 1), 1);
  EXPECT_EQ(p.ProjMapZ(3, 3), 3 + 3 + 3);  // last cell (2,2), m = 2, r = 2: m*C + r + 1
  cells.clear();
  p.SetViewAngleZ(200);  // rows and columns descending
  EXPECT_EQ(cells, (std::vector<std::pair<int, int>>{{2, 2}, {1, 2}, {2, 1}, {1, 1}}));
  cells.clear();
  p.SetViewAngleZ(100);  // rows descending, columns ascending
  EXPECT_EQ(cells, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}, {1, 1}, {2, 1}}));
}

TEST(Plot3D, CellCountsAndHandledCells) {
  TPlot3D p(nullptr);
  int n = 0;
  p.OnBeforeRenderPolygon = [&](TObject*, TCanvas&, bool& h, int32_t, int32_t, const TQuad&, TColor&) {
    ++n;
    h = true;
  };
  p.Paint();
  EXPECT_EQ(n, 0);  // 1 x 1
  FillGrid(p, 2, 2, [](int, int) { return 0.0; });
  p.Paint();
  EXPECT_EQ(n, 1);
  // The one cell spans the box: its corners are the box's at z = 0.
  const Mat3 M = RxRz(60, 15);
  EXPECT_EQ(p.ProjMapX(2, 2), Round<int32_t>(150 * M.m[0][0] + 150 * M.m[0][1] + 325));
  // Handled everywhere: nothing drawn, the hit test still finds the cell.
  int32_t cx = -1, cy = -1;
  EXPECT_EQ(p.CellAt(325, 250, cx, cy), 1);
  EXPECT_EQ(cx, 1);
  EXPECT_EQ(cy, 1);
  EXPECT_EQ(p.CellAt(2, 2, cx, cy), 0);
  EXPECT_EQ(cx, 0);
}

TEST(Plot3D, ProjectionOfRandomGridsAgainstIndependentMatrix) {
  std::mt19937 rng(41);
  std::uniform_real_distribution<double> U(0, 1);
  TPlot3D p(nullptr);
  p.SetAutoCenter(false);
  for (int trial = 0; trial < 20; ++trial) {
    const int C = 2 + int(U(rng) * 6), R = 2 + int(U(rng) * 6);
    p.GridMat()->Resize(C, R);
    for (int c = 1; c <= C; ++c)
      for (int r = 1; r <= R; ++r) p.GridMat()->SetVal(c, r, -2 + 4 * U(rng));
    const double a = 360 * U(rng), b = 360 * U(rng), mag = 0.2 + 3 * U(rng);
    const double sx = 0.5 + U(rng), sy = 0.5 + U(rng), sz = 0.5 + U(rng);
    const int cx = 100 + int(400 * U(rng)), cy = 100 + int(300 * U(rng));
    p.SetSuppressPaint(true);
    p.SetViewAngles(a, b);
    p.SetMagnification(mag);
    p.SetScaleFactX(sx);
    p.SetScaleFactY(sy);
    p.SetScaleFactZ(sz);
    p.SetCentX(cx);
    p.SetCentY(cy);
    p.SetRange(0, 1, 0, 1, -2, 2);
    p.SetSuppressPaint(false);
    const Mat3 M = RxRz(a, b);
    for (int c = 1; c <= C; ++c)
      for (int r = 1; r <= R; ++r) {
        const double x = 300.0 / (C - 1) * (c - 1) - 150, y = 300.0 / (R - 1) * (r - 1) - 150;
        const double z = 75 * p.GridMat()->GetVal(c, r);
        const double X = sx * x * M.m[0][0] + sy * y * M.m[0][1] + sz * z * M.m[0][2];
        const double Y = sx * x * M.m[1][0] + sy * y * M.m[1][1] + sz * z * M.m[1][2];
        EXPECT_NEAR(p.ProjMapX(c, r), X * mag + cx, 0.5 + 1e-9) << trial;
        EXPECT_NEAR(p.ProjMapY(c, r), Y * mag + cy, 0.5 + 1e-9) << trial;
      }
  }
}

TEST(Plot3D, TickLabelDecimals) {
  TPlot3D p(nullptr);
  std::vector<std::string> xs;
  p.OnBeforeDrawScaleLabel = [&](TObject*, TCanvas&, TP3ScaleKind k, std::string& t, int32_t, int32_t) {
    if (k == p3skX) xs.push_back(t);
  };
  p.SetDecPlaceX(-2);
  xs.clear();
  p.SetRange(0, 1, 0, 1, 0, 1);
  ASSERT_FALSE(xs.empty());
  EXPECT_EQ(xs.front(), "0.00");
  EXPECT_EQ(xs.back(), "1.00");
  xs.clear();
  xs.clear();
  p.SetRange(0, 1e6, 0, 1, 0, 1);
  ASSERT_GE(xs.size(), 2u);
  EXPECT_NE(xs.back().find('E'), std::string::npos) << xs.back();
}

TEST(Plot3D, MouseRotationZoomPanAndCellReports) {
  TAppGuard app;
  TForm form(nullptr);
  form.SetBounds(0, 0, 700, 600);
  auto* p = new TPlot3D(&form);
  p->SetParent(&form);
  p->SetBounds(0, 0, 400, 300);
  FillGrid(*p, 4, 4, [](int c, int r) { return 0.1 * c * r; });
  form.Show();
  Application().ProcessMessages();
  struct Report {
    bool over;
    int x, y;
  };
  std::vector<Report> reports;
  p->OnMouseMoveOverPlot = [&](TObject*, bool over, TShiftState, int32_t x, int32_t y) {
    reports.push_back({over, x, y});
  };
  auto move = [&](TShiftState s, int x, int y) {
    Application().Post(TMessage::MouseMove(p, s, x, y));
    Application().ProcessMessages();
  };
  move({}, 5, 5);  // off the surface
  ASSERT_FALSE(reports.empty());
  EXPECT_FALSE(reports.back().over);
  EXPECT_EQ(reports.back().x, 0);
  EXPECT_EQ(reports.back().y, 0);
  // Over the projection of a cell's centre.
  const int cx = (p->ProjMapX(2, 2) + p->ProjMapX(3, 3)) / 2, cy = (p->ProjMapY(2, 2) + p->ProjMapY(3, 3)) / 2;
  move({}, cx, cy);
  EXPECT_TRUE(reports.back().over);
  EXPECT_EQ(reports.back().x, 2);
  EXPECT_EQ(reports.back().y, 2);

  auto press = [&](int x, int y) {
    Application().Post(TMessage::MouseDown(p, mbLeft, {}, x, y));
    Application().ProcessMessages();
  };
  auto release = [&](int x, int y) {
    Application().Post(TMessage::MouseUp(p, mbLeft, {}, x, y));
    Application().ProcessMessages();
  };

  // A full-width drag turns the Z angle once round; half of it by 180.
  move({}, 0, 150);
  press(0, 150);
  move({ssLeft}, 200, 150);
  EXPECT_DOUBLE_EQ(p->ViewAngleZ(), 195);
  move({ssLeft}, 400, 150);
  EXPECT_DOUBLE_EQ(p->ViewAngleZ(), 15);
  move({ssLeft}, 450, 150);  // outside: nothing changes
  EXPECT_DOUBLE_EQ(p->ViewAngleZ(), 15);
  release(450, 150);
  // Vertical drags turn X.
  move({}, 100, 299);
  press(100, 299);
  move({ssLeft}, 100, 224);  // +90
  EXPECT_DOUBLE_EQ(p->ViewAngleX(), 150);
  // The handler may change the values before they act.
  p->OnMouseAction = [](TObject*, int32_t&, int32_t&, double& ax, double&, double&, TShiftState) { ax = 30; };
  move({ssLeft}, 100, 200);
  EXPECT_DOUBLE_EQ(p->ViewAngleX(), 30);
  EXPECT_DOUBLE_EQ(p->RotMat(3, 3), std::cos(30 * std::numbers::pi / 180));
  p->OnMouseAction = nullptr;
  release(100, 200);

  // Zoom: half of (5 - 0.1) per control height, limited to 0.1..5.
  int zooms = 0;
  p->OnZoomPan = [&](TObject*) { ++zooms; };
  p->SetMouseAction(maZoom);
  for (int i = 0; i < 2; ++i) {
    move({}, 100, 299);
    press(100, 299);
    move({ssLeft}, 100, 0);
    release(100, 0);
    EXPECT_DOUBLE_EQ(p->Magnification(), i == 0 ? 1 + 4.9 * 299 / 300 / 2 : 5);
  }
  EXPECT_EQ(zooms, 2);
  p->SetMouseAction(maPan);
  p->SetAutoCenter(false);
  move({}, 10, 10);
  press(10, 10);
  move({ssLeft}, 40, 30);
  release(40, 30);
  EXPECT_EQ(p->CentX(), 200 + 30);
  EXPECT_EQ(p->CentY(), 150 + 20);
}

TEST(Plot3D, BadInputNeverCrashes) {
  TPlot3D p(nullptr);
  // NaN cells are skipped, the rest is drawn.
  FillGrid(p, 3, 3, [](int c, int r) { return c == 2 && r == 2 ? std::nan("") : 0.5; });
  int drawn = 0;
  p.OnBeforeRenderPolygon = [&](TObject*, TCanvas&, bool&, int32_t, int32_t, const TQuad&, TColor&) { ++drawn; };
  p.Paint();
  EXPECT_EQ(drawn, 0);  // every cell of a 3 x 3 grid touches the centre
  FillGrid(p, 4, 4, [](int c, int r) { return c == 1 && r == 1 ? std::nan("") : 0.5; });
  drawn = 0;
  p.Paint();
  EXPECT_EQ(drawn, 8);
  int32_t cx, cy;
  EXPECT_EQ(p.CellAt(p.ProjMapX(1, 1), p.ProjMapY(1, 1), cx, cy), 0);
  // Huge scale factors and values: pixels are limited, nothing overflows.
  p.SetScaleFactZ(1e300);
  p.GridMat()->SetVal(2, 2, 1e300);
  p.Paint();
  EXPECT_LE(std::abs(p.ProjMapY(2, 2)), 30000);
  p.SetScaleFactZ(std::nan(""));
  p.Paint();
  p.SetBounds(0, 0, 0, 0);
  p.Paint();
}

TEST(Plot3D, GoldenPicture) {
  TPlot3D p(nullptr);
  p.Font().SetName("DejaVu Sans");
  p.SetBounds(0, 0, 280, 250);
  p.SetMinTickX(2);
  p.SetLabDistX(30);
  p.SetMagnification(0.36);
  p.SetLabDistZ(45);
  p.SetRange(0, 5, 0, 4, -1, 1);
  p.SetColorScaleLow(-1);
  p.SetColorScaleHigh(1);
  p.SetColorCodingMode(ccmThreeColors);
  FillGrid(p, 6, 5, [](int c, int r) { return std::sin(c * 0.9) * std::cos(r * 0.8); });
  p.Paint();
  charttest::ExpectGolden(p.GrafBmp(), "plot3d_golden.png");
}

TEST(Plot3D, MeshKindsAndFrameOnlyBox) {
  TPlot3D p(nullptr);
  p.SetFrameStyle(fsNone);
  FillGrid(p, 6, 6, [](int c, int r) { return 0.1 * (c - r); });
  constexpr TColor mesh = 0x123456;
  p.SetColorMesh(mesh);
  auto meshPixels = [&] {
    int n = 0;
    const TBitmap& b = p.GrafBmp();
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) n += b.GetPixel(x, y) == mesh;
    return n;
  };
  struct Case {
    TMeshKind kind;
    bool visible;
    bool wantMesh;
  };
  for (const Case& c : {Case{mkMesh, true, true}, Case{mkMesh, false, false}, Case{mkWaterfallHorz, false, true},
                        Case{mkWaterfallVert, false, true}, Case{mkWaterfallDiag, false, true},
                        Case{mkGrid, false, true}}) {
    p.SetMeshKind(c.kind);
    p.SetMeshVisible(c.visible);
    p.Paint();
    EXPECT_EQ(meshPixels() > 0, c.wantMesh) << int(c.kind) << " " << c.visible;
  }
  // The dots of mkGrid sit on the projected grid points.
  EXPECT_EQ(p.GrafBmp().GetPixel(p.ProjMapX(3, 3), p.ProjMapY(3, 3)), mesh);

  // bbFrame: outlines only, the face inside stays background.
  TPlot3D q(nullptr);
  q.SetFrameStyle(fsNone);
  q.SetBoundBoxStyle(bbFrame);
  const Mat3 M = RxRz(60, 15);
  const int x = Round<int32_t>(150 * M.m[0][2] + 325), y = Round<int32_t>(150 * M.m[1][2] + 250);  // (0, 0, 150)
  EXPECT_EQ(q.GrafBmp().GetPixel(x, y), 0xFFFFFFu);
  q.SetBoundBoxStyle(bbFaces);
  EXPECT_EQ(q.GrafBmp().GetPixel(x, y), 0xDFD7D7u);
}

// The hit test names the cell that is on top in the picture: with a colour
// per cell, the pixel under the mouse has the colour of the cell it reports.
// (Nearly always: the order keys belong to grid points, which later cells
// overwrite, and the sign test admits points just outside a cell, so where
// cells overlap the test may name a neighbour of the cell shown; a cell whose
// projection folds over itself is not found at all.)
TEST(Plot3D, HitTestAgreesWithThePicture) {
  TPlot3D p(nullptr);
  p.SetFrameStyle(fsNone);
  p.SetBoundBoxStyle(bbNone);
  p.SetVisibleXCoords(false);
  p.SetVisibleYCoords(false);
  p.SetVisibleZCoords(false);
  p.SetMeshVisible(false);
  FillGrid(p, 12, 10, [](int c, int r) { return 1.0 * std::sin(c * 1.3) * std::cos(r * 0.9); });
  p.SetViewAngles(78, 40);
  p.SetMagnification(0.8);
  p.OnBeforeRenderPolygon = [](TObject*, TCanvas&, bool&, int32_t x, int32_t y, const TQuad&, TColor& c) {
    c = TColor(0x010000 * x + 0x000100 * y + 0x40);
  };
  p.Paint();
  std::mt19937 rng(3);
  int checked = 0, agreed = 0;
  const TBitmap& b = p.GrafBmp();
  for (int k = 0; k < 20000; ++k) {
    const int x = int(rng() % 650), y = int(rng() % 500);
    const TColor c = b.GetPixel(x, y);
    if ((c & 0xFF) != 0x40) continue;
    // Outlines are drawn in the cell colour and spill one pixel over the
    // cell's edge: take only pixels inside a patch of one colour.
    bool patch = true;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) patch = patch && b.GetPixel(x + dx, y + dy) == c;
    if (!patch) continue;
    int32_t cx, cy;
    ++checked;
    if (p.CellAt(x, y, cx, cy) && TColor(0x010000 * cx + 0x000100 * cy + 0x40) == c) ++agreed;
  }
  ASSERT_GT(checked, 500);
  EXPECT_GE(agreed, checked * 97 / 100) << agreed << " of " << checked;
}
