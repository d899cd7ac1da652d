#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <string>

#include "qel/controls/Qel_rotlab.h"
#include "qel/controls/tests/Pictures.h"
#include "qel/platform/Forms.h"
#include "qel/platform/tests/AppGuard.h"

using namespace qel;
using widgettest::CountColor;

namespace {

struct Fixture {
  TAppGuard App;
  std::unique_ptr<TForm> Form;
  TRotLab* L = nullptr;
  Fixture() {
    Form = std::make_unique<TForm>(nullptr);
    Form->SetBounds(0, 0, 300, 300);
    L = new TRotLab(Form.get());
    L->SetParent(Form.get());
    L->Font().SetName("DejaVu Sans");
    L->Font().SetColor(clBlack);
    L->SetTransparent(false);
    L->SetColor(clWhite);
    L->SetFrameStyle(fsNone);
    L->SetBounds(0, 0, 201, 161);  // the resize puts the anchor at (100, 80)
  }
  const TBitmap& Shot() {
    L->Paint();
    return L->Surface();
  }
};

// The box of the pixels that are not white; centre as doubles.
struct Ink {
  int l = 1 << 30, t = 1 << 30, r = -1, b = -1;
  double cx() const { return (l + r) / 2.0; }
  double cy() const { return (t + b) / 2.0; }
};
Ink InkOf(const TBitmap& s) {
  Ink k;
  for (int y = 0; y < s.Height(); ++y)
    for (int x = 0; x < s.Width(); ++x)
      if (s.GetPixel(x, y) != clWhite) {
        k.l = std::min(k.l, x);
        k.r = std::max(k.r, x);
        k.t = std::min(k.t, y);
        k.b = std::max(k.b, y);
      }
  return k;
}

}  // namespace

// Full blocks fill the text cell, so their ink is the cell: at every angle
// its centre lies on the anchor.  The anchor is a pixel's top-left corner,
// (99.5, 79.5) in the pixel-centre coordinates of the ink box.
TEST(RotLab, CentredOnTheAnchorAtEveryAngle) {
  Fixture f;
  EXPECT_EQ(f.L->PosX(), 100);
  EXPECT_EQ(f.L->PosY(), 80);
  f.L->SetCaption("\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88");
  for (int a = 0; a < 360; a += 15) {
    f.L->SetTextAngle(a);
    const Ink k = InkOf(f.Shot());
    EXPECT_NEAR(k.cx(), 99.5, 1.0) << a;
    EXPECT_NEAR(k.cy(), 79.5, 1.0) << a;
    if (a == 90) {  // reads upwards: tall and narrow
      EXPECT_GT(k.b - k.t, 2 * (k.r - k.l));
    }
  }
}

TEST(RotLab, AnglesAlignmentAndAnchor) {
  Fixture f;
  f.L->SetCaption("Hg rotated");
  f.L->SetTextAngle(-90);
  TBitmap a;
  a.CopyFrom(f.Shot());
  f.L->SetTextAngle(270);
  EXPECT_TRUE(widgettest::CountColor(a, clBlack) > 0);
  const TBitmap& b = f.Shot();
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) ASSERT_EQ(a.GetPixel(x, y), b.GetPixel(x, y));

  // taLeftJustify at 0: starts at PosX, the cell's middle on PosY
  f.L->SetTextAngle(0);
  f.L->SetAlignment(taLeftJustify);
  f.L->SetCaption("\xE2\x96\x88\xE2\x96\x88");
  Ink k = InkOf(f.Shot());
  EXPECT_NEAR(k.l, 100, 1);
  EXPECT_NEAR(k.cy(), 80, 1);
  f.L->SetAlignment(taRightJustify);
  k = InkOf(f.Shot());
  EXPECT_NEAR(k.r + 1, 100, 1);

  // AutoCenter: PosX only recentres; a new size moves the anchor
  f.L->SetPosX(5);
  EXPECT_EQ(f.L->PosX(), 100);
  f.L->SetBounds(0, 0, 120, 90);
  EXPECT_EQ(f.L->PosX(), 60);
  EXPECT_EQ(f.L->PosY(), 45);
  f.L->SetAutoCenter(false);
  f.L->SetPosX(5);
  EXPECT_EQ(f.L->PosX(), 5);
  for (int32_t v : {INT32_MAX, INT32_MIN}) {  // far away: nothing to see, nothing breaks
    f.L->SetPosX(v);
    f.L->SetPosY(v);
    f.L->SetTextAngle(45);
    EXPECT_EQ(CountColor(f.Shot(), clBlack), 0u);
  }
  f.L->SetTextAngle(0);
  f.L->SetPosX(5);
  f.L->SetPosY(80);

  // a measuring request leaves the rectangle as it is and draws nothing
  TRect r(1, 2, 3, 4);
  const int64_t before = CountColor(f.Shot(), clBlack);
  f.L->DoDrawText(r, DT_CALCRECT);
  EXPECT_EQ(r, TRect(1, 2, 3, 4));
  EXPECT_EQ(CountColor(f.L->Surface(), clBlack), static_cast<size_t>(before));
}

TEST(RotLab, DisabledIsEmbossedAndAssign) {
  Fixture f;
  f.L->SetCaption("Embossed");
  f.L->SetColor(clSilver);
  f.L->SetEnabled(false);
  const TBitmap& s = f.Shot();
  EXPECT_GT(CountColor(s, ColorToRGB(clBtnHighlight)), 10u);
  EXPECT_GT(CountColor(s, ColorToRGB(clBtnShadow)), 10u);
  EXPECT_EQ(CountColor(s, clBlack), 0u);

  TRotLab other(nullptr);
  f.L->SetTextAngle(33);
  f.L->SetAntiAlias(false);
  other.Assign(f.L);
  EXPECT_EQ(other.TextAngle(), 33);
  EXPECT_FALSE(other.AntiAlias());
  EXPECT_EQ(other.PosX(), 100);
}

TEST(RotLab, Picture) {
  TAppGuard app;
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 150);
  form.SetColor(clBtnFace);
  const int angles[] = {0, 30, 90};
  for (int i = 0; i < 3; ++i) {
    auto* l = new TRotLab(&form);
    l->SetParent(&form);
    l->Font().SetName("DejaVu Sans");
    l->SetBounds(5 + 98 * i, 5, 94, 140);
    l->SetCaption("Angle " + std::to_string(angles[i]));
    l->SetTextAngle(angles[i]);
    l->SetFrameStyle(i == 1 ? fsRaised : fsLowered);
  }
  TBitmap shot;
  form.PaintTo(shot);
  widgettest::ExpectGolden(shot, "rotlab.png");
}
