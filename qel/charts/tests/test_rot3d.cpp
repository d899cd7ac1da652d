// The rotatable 3-D plot: integer rotation matrices and projection, items and
// display objects, scaling, clamps, the zoom drag, searches (also after
// removals), box shading, marks and labels, black-and-white output, far-away
// points, and a golden picture.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "qel/charts/Qel_plot3d.h"
#include "qel/charts/Qel_rot3d.h"
#include "qel/charts/tests/Golden.h"
#include "qel/platform/Clipbrd.h"
#include "qel/core/Qel_univconst.h"
#include "qel/platform/Forms.h"
#include "qel/platform/tests/AppGuard.h"

using namespace qel;

namespace {

using M3 = std::array<std::array<double, 3>, 3>;

// Row by column product, accumulated with +=, which needs r zeroed at the start. With column
// vectors Mul(a, b) turns by b first and then by a.
M3 Mul(const M3& a, const M3& b) {
  M3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
  return r;
}
// Angles are in degrees. A positive one turns y towards z here, z towards x in Ry and x towards y
// in Rz.
M3 Rx(double d) {
  const double a = d * std::numbers::pi / 180;
  return {{{1, 0, 0}, {0, std::cos(a), -std::sin(a)}, {0, std::sin(a), std::cos(a)}}};
}
M3 Ry(double d) {
  const double a = d * std::numbers::pi / 180;
  return {{{std::cos(a), 0, std::sin(a)}, {0, 1, 0}, {-std::sin(a), 0, std::cos(a)}}};
}
M3 Rz(double d) {
  const double a = d * std::numbers::pi / 180;
  return {{{std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}}};
}

// Pixels of two bitmaps inside a rectangle that differ.
int Differences(const TBitmap& a, const TBitmap& b, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += a.GetPixel(x, y) != b.GetPixel(x, y);
  return n;
}

// A plot showing only its data: no box, no axes, no frame.
void Bare(TRot3D& p) {
  p.SetBoundBoxStyle(bbNone);
  p.SetShowAxes(false);
  p.SetFrameStyle(fsNone);
}

}  // namespace

TEST(Rot3D, DefaultMatrixAndProjection) {
  TRot3D p(nullptr);
  // The elements are 1000 times Rx(110) Rz(210), rounded: the first is 1000 cos 210 = -866, the
  // last of row 2 is -1000 sin 110 = -940.
  const int want[3][3] = {{-866, 500, 0}, {171, 296, -940}, {-470, -814, -342}};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(p.RotMatInt(i, j), want[i - 1][j - 1]) << i << j;
  EXPECT_DOUBLE_EQ(p.RotMat(2, 3), -0.94);
  EXPECT_EQ(p.RotMat(0, 3), 0.0);
  EXPECT_EQ(p.CentX(), 225);
  EXPECT_EQ(p.CentY(), 150);
  int64_t x, y;
  // The matrix row is multiplied with the point, divided by 5000 with truncation towards zero and
  // added to the centre. Here x is 400 * (-866 + 500) = -146400, which gives -29 and so 225 - 29 =
  // 196; y is 400 * (171 + 296 - 940) = -189200, which gives -37 and so 113.
  p.Project(400, 400, 400, x, y);
  EXPECT_EQ(x, 196);
  EXPECT_EQ(y, 113);
  p.Project(0, 0, 700, x, y);
  EXPECT_EQ(x, 225);
  EXPECT_EQ(y, 19);
  p.Project(0, 0, 750, x, y);  // centre of the Z name
  EXPECT_EQ(x, 225);
  EXPECT_EQ(y, 9);
  // Right-handed: columns 1 and 2 exchanged.
  p.SetAxDir(adRightHanded);
  EXPECT_EQ(p.RotMatInt(1, 1), 500);
  EXPECT_EQ(p.RotMatInt(3, 2), -470);
  EXPECT_EQ(p.RotMatInt(2, 3), -940);
}

TEST(Rot3D, RotationMatricesAgainstIndependentProducts) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> A(-720, 720), P(-2000, 2000);
  TRot3D p(nullptr);
  for (int trial = 0; trial < 40; ++trial) {
    // Odd trials use three axes, even ones two. With two axes the product is Rx(a) Rz(c), and b
    // must have no influence.
    const bool three = trial % 2 == 1;
    p.SetMouseRot3Axes(three);
    const double a = A(rng), b = A(rng), c = A(rng);
    p.SetViewAngles(a, b, c);
    const M3 m = three ? Mul(Mul(Rz(c), Ry(b)), Rx(a)) : Mul(Rx(a), Rz(c));
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(p.RotMatInt(i + 1, j + 1), 1000 * m[i][j], 0.5 + 1e-9);
    // Projection of random internal points: integer matrix, truncating division.
    for (int k = 0; k < 5; ++k) {
      const double v[3] = {std::round(P(rng)), std::round(P(rng)), std::round(P(rng))};
      int64_t px, py;
      p.Project(int64_t(v[0]), int64_t(v[1]), int64_t(v[2]), px, py);
      const double ex = (v[0] * m[0][0] + v[1] * m[0][1] + v[2] * m[0][2]) * 1000 / 5000 + 225;
      const double ey = (v[0] * m[1][0] + v[1] * m[1][1] + v[2] * m[1][2]) * 1000 / 5000 + 150;
      // Element rounding (<= 0.5 each) and truncation.
      const double tol = 1 + (std::fabs(v[0]) + std::fabs(v[1]) + std::fabs(v[2])) * 0.5 / 5000;
      EXPECT_NEAR(double(px), ex, tol);
      EXPECT_NEAR(double(py), ey, tol);
    }
  }
}

TEST(Rot3D, MakeVisibleScalingAndObjects) {
  TRot3D p(nullptr);
  p.MarkAt(0, 0, 0, 1);
  p.MarkAt(2, 4, 10, 1);
  // Puts the origin midway between the extremes and stretches the axes to 1000 units: extents 2, 4
  // and 10 give factors 500, 250 and 100, so the two marks land on -500 and 500.
  p.MakeVisible();
  EXPECT_DOUBLE_EQ(p.OriginX(), 1);
  EXPECT_DOUBLE_EQ(p.OriginY(), 2);
  EXPECT_DOUBLE_EQ(p.OriginZ(), 5);
  EXPECT_DOUBLE_EQ(p.ScaleFactX(), 500);
  EXPECT_DOUBLE_EQ(p.ScaleFactY(), 250);
  EXPECT_DOUBLE_EQ(p.ScaleFactZ(), 100);
  EXPECT_EQ(p.RotData(0), (std::array<int32_t, 3>{-500, -500, -500}));
  EXPECT_EQ(p.RotData(1), (std::array<int32_t, 3>{500, 500, 500}));
  // The bits above the 24 colour bits hold the object's kind: 3 for a mark here, 1 and 2 for the
  // first and second end of the line below.
  EXPECT_EQ(p.RotProp(0), 0x3000000);
  EXPECT_EQ(p.MinCoord(2), -500);
  // The three axes now share the smallest factor, 100, so the longest extent still fills -500 to
  // 500 and the others shrink: x runs from -100 to 100.
  p.SetIsoMetric(true);  // runs MakeVisible
  EXPECT_DOUBLE_EQ(p.ScaleFactX(), 100);
  EXPECT_EQ(p.RotData(0), (std::array<int32_t, 3>{-100, -200, -500}));
  EXPECT_EQ(p.RotData(1), (std::array<int32_t, 3>{100, 200, 500}));

  TRot3D q(nullptr);
  q.SetColorData(0xFF123456);  // the top byte is dropped
  q.Line(0, 0, 0, 1, 1, 1);
  q.MakeVisible();
  EXPECT_EQ(q.NRotObj(), 2);
  EXPECT_DOUBLE_EQ(q.OriginX(), 0.5);
  EXPECT_EQ(q.RotProp(0), 0x1123456);
  EXPECT_EQ(q.RotProp(1), 0x2123456);
  EXPECT_EQ(q.RotData(1), (std::array<int32_t, 3>{500, 500, 500}));
  // A line is one item but two display objects. BackLink leads from an object to its item, so the
  // second end refers to item 0 as well.
  EXPECT_EQ(q.BackLink(1), 0);
  // Colour bits above 24 set through SetItemParams do not reach the kind bits.
  Tr3ChartItem it = q.GetItemParams(0);
  it.color = 0xFFFFFFFF;
  q.SetItemParams(0, it);
  q.MakeVisible();
  EXPECT_EQ(q.RotProp(0), 0x1FFFFFF);

  // A single mark: extent 0, factors 1, drawn at the centre.
  TRot3D s(nullptr);
  s.MarkAt(3, 3, 3, 0);
  s.MakeVisible();
  EXPECT_DOUBLE_EQ(s.ScaleFactY(), 1);
  double d;
  EXPECT_EQ(s.FindNearestItemScreen(225, 150, Tr3Item::tkEverything, d), 0);
  EXPECT_EQ(d, 0);
  // Empty list: nothing painted, the objects are gone.
  s.Clear();
  EXPECT_EQ(s.NRotObj(), 1);  // until MakeVisible
  const int64_t paints = s.PaintCount();
  s.MakeVisible();
  EXPECT_EQ(s.NRotObj(), 0);
  EXPECT_EQ(s.PaintCount(), paints);
}

TEST(Rot3D, ItemListOperations) {
  TRot3D p(nullptr);
  EXPECT_EQ(p.TypeOfFirstItem(), Tr3Item::tkNone);
  p.SetAllocSize(2);
  p.SetAllocSize(0);  // ignored
  EXPECT_EQ(p.AllocSize(), 2);
  p.SetLineWidth(99);
  EXPECT_EQ(p.LineWidth(), 32);
  p.Moveto(0, 0, 0);
  p.Drawto(1, 0, 0);
  p.MarkAt(1, 1, 0, 7);
  // Space grows in blocks of AllocSize: three items in blocks of 2 take 4 slots. Slot 3 is
  // therefore allocated but unused, and reading it below must give tkNone.
  EXPECT_EQ(p.NumAllocated(), 4);
  EXPECT_EQ(p.TypeOfFirstItem(), Tr3Item::tkMoveto);
  EXPECT_EQ(p.TypeOfLastItem(), Tr3Item::tkMarkAt);
  EXPECT_EQ(p.GetItemParams(1).marklw, 32);
  EXPECT_EQ(p.GetItemParams(3).ItemKind, Tr3Item::tkNone);
  EXPECT_EQ(p.DataContainer(-1).ItemKind, Tr3Item::tkNone);
  Tr3ChartItem none;
  p.SetItemParams(0, none);  // kind tkNone: ignored
  EXPECT_EQ(p.GetItemParams(0).ItemKind, Tr3Item::tkMoveto);
  p.RemoveItem(5);
  p.RemoveFirstItem();
  EXPECT_EQ(p.NumItems(), 2);
  EXPECT_EQ(p.TypeOfFirstItem(), Tr3Item::tkLineto);
  p.RemoveLastItem();
  p.RemoveLastItem();
  EXPECT_EQ(p.NumAllocated(), 0);
  p.RemoveLastItem();  // empty: nothing
  EXPECT_EQ(p.NumItems(), 0);
}

TEST(Rot3D, ClampsAndZoomDrag) {
  TRot3D p(nullptr);
  struct Case {
    double mag;
    int divisor;
    double back;
  };
  // The magnification is limited to 0.1 to 5 and kept as an integer divisor of 4000, from which it
  // is read back. So 0.3 becomes 13333 and returns as slightly more than 0.3, while 10 is cut to
  // 5, divisor 800.
  for (const Case& c : {Case{10, 800, 5}, Case{0.3, 13333, 4000.0 / 13333}, Case{0, 40000, 0.1}, Case{1, 4000, 1}}) {
    p.SetMagnification(c.mag);
    EXPECT_EQ(p.MagnifyDivisor(), c.divisor);
    EXPECT_DOUBLE_EQ(p.Magnification(), c.back);
  }
  p.SetBoundBoxSize(801);
  EXPECT_EQ(p.BoundBoxSize(), 800);
  p.SetBoundBoxSize(5000);
  EXPECT_EQ(p.BoundBoxSize(), 4000);
  p.SetBoundBoxSize(-3);
  EXPECT_EQ(p.BoundBoxSize(), 0);
  p.SetAxSize(9000);
  EXPECT_EQ(p.AxSize(), 4000);
  p.SetCentX(-5);
  EXPECT_EQ(p.CentX(), 0);
  p.SetCentY(1000);
  EXPECT_EQ(p.CentY(), 300);

  TAppGuard app;
  TForm form(nullptr);
  form.SetBounds(0, 0, 600, 500);
  auto* r = new TRot3D(&form);
  r->SetParent(&form);
  r->SetBounds(0, 0, 450, 300);
  form.Show();
  Application().ProcessMessages();
  auto post = [&](TMessage m) {
    Application().Post(m);
    Application().ProcessMessages();
  };
  r->SetMouseAction(maZoom);
  post(TMessage::MouseMove(r, {}, 50, 100));
  post(TMessage::MouseDown(r, mbLeft, {}, 50, 100));
  post(TMessage::MouseMove(r, {ssLeft}, 50, 50));
  // Dragging up brings the divisor from 5000 down to 2474. The magnification is read back from
  // that integer, about 1.617, which is why the expected value is written as a quotient.
  EXPECT_NEAR(r->Magnification(), 4000.0 / 2474, 1e-12);
  EXPECT_EQ(r->MagnifyDivisor(), 2474);
  post(TMessage::MouseUp(r, mbLeft, {}, 50, 50));

  // Rotation (two axes): the horizontal drag turns Z; the vertical term adds a
  // full turn to X at every drag.
  r->SetMouseAction(maRotate);
  post(TMessage::MouseMove(r, {}, 300, 100));
  post(TMessage::MouseDown(r, mbLeft, {}, 300, 100));
  post(TMessage::MouseMove(r, {ssLeft}, 75, 100));
  // The drag covers 225 pixels to the left, half the width of 450, and turns Z by 180 degrees. The
  // angles are not wrapped, so they read 390 and 470.
  EXPECT_DOUBLE_EQ(r->ViewAngleZ(), 210 + 180);
  EXPECT_DOUBLE_EQ(r->ViewAngleX(), 110 + 360);
  EXPECT_EQ(r->RotMatInt(1, 1), 866);  // cos 390
  post(TMessage::MouseUp(r, mbLeft, {}, 75, 100));
  r->SetMouseAction(maPan);
  post(TMessage::MouseMove(r, {}, 10, 10));
  post(TMessage::MouseDown(r, mbLeft, {}, 10, 10));
  post(TMessage::MouseMove(r, {ssLeft}, 30, 5));
  EXPECT_EQ(r->CentX(), 225 + 20);
  EXPECT_EQ(r->CentY(), 150 - 5);
  post(TMessage::MouseUp(r, mbLeft, {}, 30, 5));
}

// A drag belongs to the control where its button went down: moves with a
// button held after a press elsewhere (beside the control, outside the
// window) turn, zoom or pan nothing, in both 3-D controls.
template <class TView>
void ExpectNoDragFromAPressElsewhere(const std::function<void(TView&)>& Setup) {
  for (TMouseActMode mode : {maRotate, maZoom, maPan, maRotAndZoom}) {
    TAppGuard app;
    TForm form(nullptr);
    form.SetBounds(0, 0, 600, 500);
    auto* v = new TView(&form);
    v->SetParent(&form);
    v->SetBounds(0, 0, 400, 300);
    v->SetMouseAction(mode);
    Setup(*v);
    form.Show();
    Application().ProcessMessages();
    const auto view = [&] {
      return std::vector<double>{v->ViewAngleX(), v->ViewAngleZ(), v->Magnification(), double(v->CentX()),
                                 double(v->CentY())};
    };
    const std::vector<double> was = view();
    Application().Post(TMessage::MouseMove(v, {}, 100, 250));
    // No MouseDown is posted in this loop: the moves merely report a held button, and the last one
    // reports none, back at the starting point.
    for (TShiftState held : {TShiftState{ssLeft}, TShiftState{ssRight}}) {
      Application().Post(TMessage::MouseMove(v, held, 120, 200));
      Application().Post(TMessage::MouseMove(v, held, 200, 100));
      Application().Post(TMessage::MouseMove(v, {}, 100, 250));
    }
    Application().ProcessMessages();
    EXPECT_EQ(view(), was) << int{mode};
    // The counterpart: a press inside the control followed by a move must change the view. Without
    // it a control that ignored the mouse altogether would pass.
    Application().Post(TMessage::MouseDown(v, mbLeft, {}, 100, 250));
    Application().Post(TMessage::MouseMove(v, {ssLeft}, 200, 100));
    Application().Post(TMessage::MouseUp(v, mbLeft, {}, 200, 100));
    Application().ProcessMessages();
    EXPECT_NE(view(), was) << int{mode};
  }
}

TEST(Rot3D, NoDragFromAPressElsewhere) {
  ExpectNoDragFromAPressElsewhere<TRot3D>([](TRot3D&) {});
  ExpectNoDragFromAPressElsewhere<TPlot3D>([](TPlot3D& p) { p.SetAutoCenter(false); });
}

TEST(Rot3D, NearestItemSearches) {
  TRot3D p(nullptr);
  double d = 0;
  EXPECT_EQ(p.FindNearestItemReal(0, 0, 0, Tr3Item::tkEverything, d), -1);
  EXPECT_DOUBLE_EQ(d, std::sqrt(double(uc_MaxDouble)));
  p.MarkAt(0, 0, 0, 1);
  p.Line(10, 0, 0, 10, 10, 0);
  p.MarkAt(0, 10, 0, 1);
  EXPECT_EQ(p.FindNearestItemReal(0, 0, 0, Tr3Item::tkNone, d), -1);
  EXPECT_GT(d, 1e153);
  // The distance to a line item is taken to its ends and not to the stretch between them: (9, 1)
  // is 1 away from the line but sqrt(2) from its end (10, 0).
  EXPECT_EQ(p.FindNearestItemReal(9, 1, 0, Tr3Item::tkEverything, d), 1);
  EXPECT_DOUBLE_EQ(d, std::sqrt(2.0));
  EXPECT_EQ(p.FindNearestItemReal(9, 1, 0, Tr3Item::tkMarkAt, d), 0);
  // The screen search works on display objects, which MakeVisible builds. They are the first mark,
  // the two line ends and the last mark, so object 2 is the line's far end.
  p.MakeVisible();
  int64_t x, y;
  const auto far = p.RotData(2);  // second end of the line
  p.Project(far[0], far[1], far[2], x, y);
  EXPECT_EQ(p.FindNearestItemScreen(int32_t(x), int32_t(y), Tr3Item::tkEverything, d), 1);
  EXPECT_EQ(d, 0);
  const int32_t mark = p.FindNearestItemScreen(int32_t(x), int32_t(y), Tr3Item::tkMarkAt, d);
  EXPECT_EQ(p.GetItemParams(mark).ItemKind, Tr3Item::tkMarkAt);
  EXPECT_GT(d, 0);
  // After removals the display objects still link to items that are gone:
  // they are skipped, nothing past the end is read.
  p.RemoveLastItem();
  p.RemoveLastItem();
  // The mark at index 0 is the one item left, so it wins although the removed line's end lies
  // right at the point.
  EXPECT_EQ(p.FindNearestItemScreen(int32_t(x), int32_t(y), Tr3Item::tkEverything, d), 0);
  p.RemoveLastItem();
  EXPECT_EQ(p.FindNearestItemScreen(int32_t(x), int32_t(y), Tr3Item::tkEverything, d), -1);
}

TEST(Rot3D, BoxFacesAxesAndBlackAndWhite) {
  TRot3D p(nullptr);
  p.SetShowAxes(false);
  p.SetFrameStyle(fsNone);
  p.Paint();
  const TBitmap& b = p.GrafBmp();
  struct Face {
    int x, y, z;
    TColor want;
  };
  // One point on each of three box faces, 400 units from the centre along z, x and y in turn. The
  // faces have different greys, so a face shaded as another shows up.
  for (const Face& f : {Face{150, -250, 400, 0xCFCFCF}, Face{400, 250, -150, 0xD5D5D5}, Face{-250, 400, 150, 0xE5E5E5}}) {
    int64_t x, y;
    p.Project(f.x, f.y, f.z, x, y);
    EXPECT_EQ(b.GetPixel(int(x), int(y)), f.want) << f.x << "," << f.y << "," << f.z;
  }
  // Axis colours: the inner 400 units hidden-line grey, the rest the frame colour.
  p.SetBoundBoxStyle(bbNone);
  p.SetShowAxes(true);
  int64_t x, y;
  p.Project(0, 0, 200, x, y);
  EXPECT_EQ(b.GetPixel(int(x), int(y)), 0xB0B0B0u);
  p.Project(0, 0, 600, x, y);
  EXPECT_EQ(b.GetPixel(int(x), int(y)), 0x404040u);

  // Black and white: red data come out black.
  Bare(p);
  p.SetColorData(clRed);
  p.Moveto(-1, -1, -1);
  p.Drawto(1, 1, 1);
  p.MarkAt(0, 1, 0, 3);
  p.MarkAt(0, 0, 1, 65);
  p.MakeVisible();
  TBitmap colour, bw;
  p.RenderTo(colour, false);
  p.RenderTo(bw, true);
  int red = 0, black = 0, other = 0;
  for (int yy = 0; yy < bw.Height(); ++yy)
    for (int xx = 0; xx < bw.Width(); ++xx) {
      red += colour.GetPixel(xx, yy) == clRed;
      const TColor c = bw.GetPixel(xx, yy);
      black += c == clBlack;
      // The low byte is red and the third one blue. Greys from smoothed edges have equal bytes and
      // do not count, while a remainder of the data's red would.
      other += c != clBlack && c != clWhite && (c & 0xFF) > (c >> 16 & 0xFF);  // reddish
    }
  EXPECT_GT(red, 50);
  EXPECT_GT(black, 50);
  EXPECT_EQ(other, 0);
}

TEST(Rot3D, CharacterMarksAndLabels) {
  struct Case {
    uint8_t mk;
    std::string text;
  };
  for (const Case& c : {Case{65, "A"}, Case{203, "3"}}) {
    TRot3D p(nullptr);
    Bare(p);
    p.MarkAt(0, 0, 0, c.mk);
    p.MakeVisible();
    // The reference is written directly on a white bitmap: size 8 text centred at (225, 150),
    // where a single mark lands because the origin is put on it. The halves use integer division,
    // and one pixel of shift would fail the comparison.
    TBitmap ref(p.Width(), p.Height());
    TCanvas& rc = ref.Canvas();
    rc.Brush().SetColor(clWhite);
    rc.FillRect(TRect(0, 0, ref.Width(), ref.Height()));
    rc.Font().SetName(p.Font().Name());
    SetCanvasFontSizeScaled(rc, 8);
    rc.Font().SetColor(clBlack);
    rc.Brush().SetStyle(bsClear);
    rc.TextOut(225 - rc.TextWidth(c.text) / 2, 150 - rc.TextHeight(c.text) / 2, c.text);
    EXPECT_EQ(Differences(p.GrafBmp(), ref, 0, 0, p.Width(), p.Height()), 0) << int(c.mk);
  }

  // A shape mark with a label: by default centred on the mark; left/top puts
  // the text's corner at the mark; an empty text writes nothing.
  auto render = [](TAlignment ha, TVerticalAlignment va, const std::string& text, bool setAlign) {
    auto p = std::make_unique<TRot3D>(nullptr);
    Bare(*p);
    p->MarkAt(0, 0, 0, 2);
    // Starting at -1 lets the check after MakeVisible show both that the handler ran and that it
    // was given object 0. With setAlign false the handler leaves the alignment as the plot passed
    // it in.
    int asked = -1;
    p->OnLblRequest = [&, setAlign](TObject*, int32_t obj, std::string& t, int32_t&, int32_t&, TAlignment& h,
                                    TVerticalAlignment& v, TFont&) {
      asked = obj;
      t = text;
      if (setAlign) h = ha, v = va;
    };
    p->MakeVisible();
    EXPECT_EQ(asked, 0);
    return p;
  };
  auto expected = [](const std::string& text, bool centred) {
    auto ref = std::make_unique<TBitmap>(450, 300);
    TCanvas& rc = ref->Canvas();
    rc.Brush().SetColor(clWhite);
    rc.FillRect(TRect(0, 0, 450, 300));
    rc.Pen().SetColor(clBlack);
    rc.Brush().SetColor(clBlack);
    // The mark goes first and the text over it. The brush has to be clear by then, or the text
    // would fill its background over the mark.
    DrawMarkOnCanvas(rc, 2, 225, 150);
    rc.Brush().SetStyle(bsClear);
    const int w = rc.TextWidth(text), h = rc.TextHeight(text);
    if (!text.empty()) rc.TextOut(centred ? 225 - w / 2 : 225, centred ? 150 - h / 2 : 150, text);
    return ref;
  };
  auto centred = render(taCenter, vaCenter, "peak", false);
  EXPECT_EQ(Differences(centred->GrafBmp(), *expected("peak", true), 0, 0, 450, 300), 0);
  auto corner = render(taLeftJustify, vaTop, "peak", true);
  EXPECT_EQ(Differences(corner->GrafBmp(), *expected("peak", false), 0, 0, 450, 300), 0);
  auto none = render(taCenter, vaCenter, "", false);
  EXPECT_EQ(Differences(none->GrafBmp(), *expected("", true), 0, 0, 450, 300), 0);
}

TEST(Rot3D, FarAwayPointsAreLimited) {
  // Looking straight down: row 1 = (1000, 0, 0), row 2 = (0, 1000, 0).
  TRot3D p(nullptr);
  Bare(p);
  p.SetViewAngles(0, 0, 0);
  p.SetMagnification(5);  // divisor 800
  p.SetAutoOrigin(false);
  p.SetAutoScale(false);
  // With factors 1 and the origin left at 0 the data are internal units, and divisor 800 makes a
  // unit 1.25 pixels: 79820 * 1.25 + 225 = 100000.
  p.SetScaleFactors(1, 1, 1);
  p.Moveto(0, 0, 0);
  p.Drawto(79820, 800, 0);  // pixel (100000, 1150) before limiting
  p.MakeVisible();
  int64_t x, y;
  const auto e = p.RotData(1);
  p.Project(e[0], e[1], e[2], x, y);
  EXPECT_EQ(x, 100000);
  EXPECT_EQ(y, 1150);
  // Drawn towards (30000, 1150): at x = 400 the line is at y = 150 + 1000 * 175 / 29775.
  const TBitmap& b = p.GrafBmp();
  EXPECT_EQ(b.GetPixel(400, 156), clBlack);
  // Drawn to the unlimited end, the line would pass this column at 150 + 1000 * 175 / 99775, about
  // 152, so a white pixel there tells the two apart.
  EXPECT_EQ(b.GetPixel(400, 152), clWhite);
  // Items far beyond the int range with user factors: clamped, no overflow.
  p.Clear();
  p.SetScaleFactors(1e300, 1e300, 1e300);
  // 1e10 * 1e300 exceeds the double range, so x and y must be clamped to the two ends of int32_t.
  // The NaN in z must not reach the distance found below.
  p.MarkAt(1e10, -1e10, std::nan(""), 1);
  p.MakeVisible();
  EXPECT_EQ(p.RotData(0)[0], 2147483647);
  EXPECT_EQ(p.RotData(0)[1], -2147483647 - 1);
  double d;
  EXPECT_EQ(p.FindNearestItemScreen(0, 0, Tr3Item::tkEverything, d), 0);
  EXPECT_TRUE(std::isfinite(d));
}

TEST(Rot3D, GoldenPicture) {
  TRot3D p(nullptr);
  p.Font().SetName("DejaVu Sans");
  p.SetBounds(0, 0, 260, 220);
  p.SetCentX(130);
  p.SetCentY(115);
  p.SetMagnification(0.6);
  // A helix of 61 points in steps of 0.2 radians, climbing to z = 2 and changing colour at point
  // 30. The marks further down use the same formula at i = 0, 15, 30, 45 and 60, so they sit on
  // the curve.
  for (int i = 0; i <= 60; ++i) {
    const double t = i * 0.2;
    p.SetColorData(i < 30 ? clNavy : clMaroon);
    if (i == 0)
      p.Moveto(std::cos(t), std::sin(t), t / 6);
    else
      p.Drawto(std::cos(t), std::sin(t), t / 6);
  }
  p.SetColorData(clGreen);
  for (int i = 0; i <= 60; i += 15) p.MarkAt(std::cos(i * 0.2), std::sin(i * 0.2), i * 0.2 / 6, 2);
  p.MakeVisible();
  charttest::ExpectGolden(p.GrafBmp(), "rot3d_golden.png");
}

TEST(Rot3D, SnapshotsWithAndWithoutFrame) {
  TRot3D r(nullptr);
  r.MarkAt(0, 0, 0, 3);
  r.MakeVisible();
  auto whole = r.Snapshot(true);
  auto inner = r.Snapshot(false);
  EXPECT_EQ(whole->Width(), 450);
  // Leaving out the frame takes 2 pixels from each side: 300 - 4 = 296, and the inner pixel (0, 0)
  // is (2, 2) of the whole.
  EXPECT_EQ(inner->Height(), 296);
  EXPECT_EQ(inner->GetPixel(0, 0), whole->GetPixel(2, 2));
  TPlot3D p(nullptr);
  p.CopyToClipboard(false);
  TBitmap got;
  ASSERT_TRUE(Clipboard().GetBitmap(got));
  EXPECT_EQ(got.Width(), 646);
  EXPECT_EQ(got.GetPixel(100, 100), p.GrafBmp().GetPixel(102, 102));
}

TEST(Rot3D, ThreeAxisDragAndRenderEvents) {
  TAppGuard app;
  TForm form(nullptr);
  form.SetBounds(0, 0, 600, 500);
  auto* r = new TRot3D(&form);
  r->SetParent(&form);
  r->SetBounds(0, 0, 400, 300);
  std::string log;
  r->OnBeforeRenderData = [&](TObject*, TCanvas&) { log += "<"; };
  r->OnDataRendered = [&](TObject*, TCanvas&) { log += ">"; };
  r->SetMouseRot3Axes(true);
  // The handlers were set after SetBounds, so the log shows this one change of mode rendering
  // exactly once, with the before event first.
  EXPECT_EQ(log, "<>");
  // Rz(210) Ry(150) Rx(110), element by element.
  const M3 m = Mul(Mul(Rz(210), Ry(150)), Rx(110));
  EXPECT_EQ(r->RotMatInt(3, 1), int(std::lround(1000 * m[2][0])));
  form.Show();
  Application().ProcessMessages();
  auto post = [&](TMessage msg) {
    Application().Post(msg);
    Application().ProcessMessages();
  };
  post(TMessage::MouseMove(r, {}, 200, 100));
  post(TMessage::MouseDown(r, mbLeft, {}, 200, 100));
  post(TMessage::MouseMove(r, {ssLeft}, 100, 100));  // a quarter of the width
  // With three axes the horizontal drag turns X and not Z: 100 of 400 pixels to the left add 90
  // degrees. Y gains a full turn although nothing moved vertically.
  EXPECT_DOUBLE_EQ(r->ViewAngleX(), 110 + 90);
  EXPECT_DOUBLE_EQ(r->ViewAngleY(), 150 + 360);
  EXPECT_DOUBLE_EQ(r->ViewAngleZ(), 210);
  post(TMessage::MouseUp(r, mbLeft, {}, 100, 100));
}
