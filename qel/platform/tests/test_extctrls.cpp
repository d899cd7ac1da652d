/*
 * Checks the panel and the bevel by reading back the pixels they draw. Each test builds a form,
 * sets properties, lets the queue run and then compares single points of the control's surface
 * with the expected colours. The queue must run between a change and the pixel check, as that is
 * when the repainting happens. Layout values are read directly, without waiting for it.
 */
#include <gtest/gtest.h>

#include <memory>

#include "qel/platform/ExtCtrls.h"
#include "qel/platform/Forms.h"
#include "qel/platform/tests/AppGuard.h"
#include "qel/platform/tests/Probes.h"

using namespace qel;
using probes::TProbe;

namespace {
// Both sides of a comparison go through ColorToRGB, so system colours and plain ones can be
// compared.
TColor At(const TBitmap& b, int x, int y) { return ColorToRGB(b.GetPixel(x, y)); }
}  // namespace

TEST(Panels, FrameAlignedChildrenAndCaption) {
  TAppGuard app;
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 200);
  form.SetColor(clYellow);
  auto* p = new TPanel(&form);
  p->SetParent(&form);
  EXPECT_EQ(p->Width(), 185);
  EXPECT_EQ(p->Height(), 41);
  p->SetBounds(10, 10, 200, 100);
  p->SetBevelWidth(2);
  p->SetBorderWidth(3);
  p->SetBevelInner(bvLowered);
  auto* top = new TProbe(&form, p, "Top", Rect(0, 0, 10, 20), clRed);
  top->SetAlign(alTop);
  // Outer bevel 2, border 3, inner bevel 2: children start 7 pixels in.
  EXPECT_EQ(p->InnerRect(), Rect(7, 7, 193, 93));
  // The top-aligned child takes the full inner width and keeps its height of 20: 7 to 27.
  EXPECT_EQ(top->BoundsRect(), Rect(7, 7, 193, 27));
  // A single border adds one pixel on each side, and the child is realigned at once.
  p->SetBorderStyle(bsSingle);
  EXPECT_EQ(top->BoundsRect(), Rect(8, 8, 192, 28));
  p->SetBorderStyle(bsNone);
  p->SetCaption("Panel");
  form.Show();
  Application().ProcessMessages();
  const TBitmap& s = p->Surface();
  const TColor light = ColorToRGB(look::BevelLight), dark = ColorToRGB(look::Bevel);
  const TColor face = ColorToRGB(clBtnFace);
  struct Probe {
    int X, Y;
    TColor Color;
  };
  // Along row 50 from the left: bevel at 0 and 1, border at 2 to 4, inner bevel at 5 and 6. The
  // lowered bevel swaps the light and dark sides.
  const Probe probes[] = {
      {0, 50, light}, {1, 50, light}, {199, 50, dark}, {198, 50, dark},   // raised outer
      {3, 50, face},  {5, 50, dark},  {6, 50, dark},   {193, 50, light},  // border, lowered inner
  };
  for (const Probe& pr : probes) EXPECT_EQ(At(s, pr.X, pr.Y), pr.Color) << pr.X;
  // The caption is drawn in the middle of what the child leaves.
  bool ink = false;
  for (int x = 60; x < 140; ++x)
    for (int y = 40; y < 80; ++y) ink |= At(s, x, y) != face;
  EXPECT_TRUE(ink);

  // The parent's colour instead of the panel's.
  p->SetParentBackground(true);
  Application().ProcessMessages();
  EXPECT_EQ(At(s, 3, 50), ColorToRGB(clYellow));
  // Bad widths are clamped.
  p->SetBevelWidth(-5);
  EXPECT_EQ(p->BevelWidth(), 1);
  // A border of 1024 on both sides is more than the panel's 200 by 100, so nothing is left inside.
  // The last queue run shows that painting copes with empty rectangles.
  p->SetBorderWidth(1 << 30);
  EXPECT_EQ(p->BorderWidth(), 1024);
  EXPECT_TRUE(p->InnerRect().IsEmpty());
  EXPECT_TRUE(top->BoundsRect().IsEmpty());
  Application().ProcessMessages();
}

TEST(Panels, BevelShapes) {
  TAppGuard app;
  TForm form(nullptr);
  form.SetBounds(0, 0, 100, 100);
  form.SetColor(clWhite);
  auto* b = new TBevel(&form);
  b->SetParent(&form);
  b->SetBounds(10, 10, 20, 20);
  form.Show();
  const TColor dark = ColorToRGB(look::Bevel), light = ColorToRGB(look::BevelLight);
  struct Case {
    TBevelShape Shape;
    TBevelStyle Style;
    int X, Y;
    TColor Color;
  };
  // Lines are two pixels thick: in a control 20 high the bottom line begins at row 18.
  const Case cases[] = {
      {bsBox, bsLowered, 0, 5, dark},       {bsBox, bsLowered, 19, 5, light},    {bsBox, bsRaised, 0, 5, light},
      {bsTopLine, bsLowered, 5, 0, dark},   {bsTopLine, bsLowered, 5, 1, light}, {bsBottomLine, bsLowered, 5, 18, dark},
      {bsRightLine, bsRaised, 19, 5, dark}, {bsFrame, bsLowered, 1, 5, light},
  };
  form.SetColor(clRed);
  for (const Case& c : cases) {
    b->SetShape(c.Shape);
    b->SetStyle(c.Style);
    Application().ProcessMessages();
    EXPECT_EQ(At(b->Surface(), c.X, c.Y), c.Color) << int(c.Shape) << " " << int(c.Style);
    EXPECT_EQ(At(b->Surface(), 10, 10), ColorToRGB(clRed));  // the parent shows inside
  }
}
