// Anchors and size constraints: every combination of the four anchors, alone
// and with each alignment, with and without constraints, against a table of
// parent sizes; the expected bounds are worked out here from the rules, not
// by the framework.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "qel/platform/Forms.h"
#include "qel/platform/StdCtrls.h"
#include "qel/platform/tests/AppGuard.h"
#include "qel/platform/tests/Probes.h"

using namespace qel;
using probes::TGraphicProbe;
using probes::TProbe;

namespace {

// Size limits of the model that works out expected bounds; a maximum of 0 means no upper limit, so
// the default holds nothing back but negative sizes. Hold applies one pair of limits, Follow uses
// it for one axis of an unaligned control, and Expected joins the axes or lays out an aligned
// control. The tests resize real forms and compare the result with this model or with bounds
// worked out by hand.
struct TLimits {
  int32_t MinW = 0, MinH = 0, MaxW = 0, MaxH = 0;
};

// The minimum is applied first and the maximum last, so crossed limits give the maximum: Hold(10,
// 300, 200) is 200.
int32_t Hold(int32_t v, int32_t Min, int32_t Max) {
  v = std::max(v, Min);
  return Max > 0 ? std::min(v, Max) : v;
}

// One axis of a control that follows anchors: (position, size) at parent size
// P1 for a control at (Pos, Size) placed when the parent measured P0.
std::pair<int32_t, int32_t> Follow(bool Low, bool High, int32_t Pos, int32_t Size, int32_t P0, int32_t P1,
                                   int32_t Min, int32_t Max) {
  // The size takes the parent's whole change and stops at 0 before the limits act: 100 wide in a
  // parent going from 300 to 120 gives -80, then 0, or 80 with a minimum of 80.
  if (Low && High) return {Pos, Hold(std::max(0, Size + P1 - P0), Min, Max)};
  // Keeps the distance to the far edge, so the position may turn negative: 40 becomes -140 when
  // the parent goes from 300 to 120.
  if (High) return {Pos + P1 - P0, Size};
  // The test for P0 == 0 also keeps the division below from dividing by zero.
  if (Low || P0 == 0) return {Pos, Size};
  // With neither anchor the centre keeps its share of the parent: position 40, size 100, parent
  // 300 to 500 moves the centre from 90 to 150, so the position becomes 100.
  const double centre = (Pos + Size / 2.0) * P1 / P0;
  // floor matters left of zero, where a cast alone would round towards zero: with the parent at 0,
  // -49.5 must give -50, not -49.
  return {static_cast<int32_t>(std::floor(centre - Size / 2.0 + 0.5)), Size};
}

// Placed is where the control stood at parent size P0, after alignment and limits. Results are
// derived from it and never from the previous size, so rounding cannot add up.
TRect Expected(TAlign Align, TAnchors A, const TRect& Placed, TPoint P0, TPoint P1, const TLimits& K) {
  const int32_t dw = P1.X - P0.X, dh = P1.Y - P0.Y;
  const int32_t w0 = Placed.Width(), h0 = Placed.Height();
  // Without the stretching anchor the thickness stays as placed. With it, height 50 under limits
  // 40 to 70 becomes 70 when the parent grows by 60, and 40 when it shrinks by 110.
  auto stretchH = [&](bool on) { return on ? Hold(std::max(0, h0 + dh), K.MinH, K.MaxH) : h0; };
  auto stretchW = [&](bool on) { return on ? Hold(std::max(0, w0 + dw), K.MinW, K.MaxW) : w0; };
  // An aligned control spans the parent only as far as its limits let it: in a parent 500 wide, a
  // maximum of 150 leaves it 150 wide.
  const int32_t fullW = Hold(P1.X, K.MinW, K.MaxW), fullH = Hold(P1.Y, K.MinH, K.MaxH);
  switch (Align) {
    case alNone: {
      const auto [l, w] = Follow(A.Contains(akLeft), A.Contains(akRight), Placed.Left, w0, P0.X, P1.X, K.MinW, K.MaxW);
      const auto [t, h] = Follow(A.Contains(akTop), A.Contains(akBottom), Placed.Top, h0, P0.Y, P1.Y, K.MinH, K.MaxH);
      return TRect(l, t, l + w, t + h);
    }
    case alTop: {
      // For an edge alignment, the anchor on the opposite side is the one that makes the thickness
      // follow the parent.
      const int32_t h = stretchH(A.Contains(akBottom));
      return TRect(0, 0, fullW, h);
    }
    case alBottom: {
      const int32_t h = stretchH(A.Contains(akTop));
      // Measured from the parent's bottom edge, so the top is negative when the parent is lower
      // than the control.
      return TRect(0, P1.Y - h, fullW, P1.Y);
    }
    case alLeft: {
      const int32_t w = stretchW(A.Contains(akRight));
      return TRect(0, 0, w, fullH);
    }
    case alRight: {
      const int32_t w = stretchW(A.Contains(akLeft));
      return TRect(P1.X - w, 0, P1.X, fullH);
    }
    // alClient fills the parent within the limits, whatever the anchors are.
    default:
      return TRect(0, 0, fullW, fullH);
  }
}

// Labels a failed case; anchors print in the order L, T, R, B with '-' for a missing one, so left
// and right alone read "L-R-".
std::string Describe(TAlign Align, TAnchors A, bool Limited, TPoint P) {
  std::string s = "align " + std::to_string(Align) + " anchors ";
  for (auto [k, c] : {std::pair{akLeft, 'L'}, {akTop, 'T'}, {akRight, 'R'}, {akBottom, 'B'}})
    s += A.Contains(k) ? c : '-';
  return s + (Limited ? " limited" : "") + " parent " + std::to_string(P.X) + "x" + std::to_string(P.Y);
}

testing::AssertionResult Bounds(const TControl& C, const TRect& R) {
  if (C.BoundsRect() == R) return testing::AssertionSuccess();
  const TRect b = C.BoundsRect();
  return testing::AssertionFailure() << "(" << b.Left << "," << b.Top << "," << b.Right << "," << b.Bottom
                                     << ") instead of (" << R.Left << "," << R.Top << "," << R.Right << ","
                                     << R.Bottom << ")";
}

}  // namespace

TEST(Anchors, EveryCombinationAgainstATableOfParentSizes) {
  TAppGuard app;
  const TPoint p0{300, 200};
  const TPoint sizes[] = {{300, 200}, {500, 260}, {301, 199}, {120, 90}, {0, 0}, {640, 480}, {299, 401}};
  // The placed size of 100 x 50 lies within these limits, so they first show when the parent
  // changes size.
  const TLimits none, limits{80, 40, 150, 70};
  const TRect placed(40, 30, 140, 80);
  int checked = 0;
  for (TAlign align : {alNone, alTop, alBottom, alLeft, alRight, alClient})
    for (uint64_t bits = 0; bits < 16; ++bits)
      for (bool limited : {false, true}) {
        const TAnchors anchors = TAnchors::FromBits(bits);
        const TLimits& k = limited ? limits : none;
        TForm parent(nullptr);
        parent.SetBounds(10, 10, p0.X, p0.Y);
        auto* c = new TProbe(&parent, &parent, "C", placed);
        c->Constraints().SetMinWidth(k.MinW);
        c->Constraints().SetMinHeight(k.MinH);
        c->Constraints().SetMaxWidth(k.MaxW);
        c->Constraints().SetMaxHeight(k.MaxH);
        // The alignment must come before the anchors, because SetAlign sets anchors of its own and
        // would replace the combination under test.
        c->SetAlign(align);
        c->SetAnchors(anchors);
        // Where the alignment put it at the first size is where the anchors start.
        const TRect start = c->BoundsRect();
        EXPECT_TRUE(Bounds(*c, Expected(align, anchors, start, p0, p0, k))) << Describe(align, anchors, limited, p0);
        TPoint previous = p0;
        for (const TPoint p1 : sizes) {
          parent.SetBounds(10, 10, p1.X, p1.Y);
          // The sizes follow one another on the same control, yet the expectation starts from p0:
          // after the parent was 0 x 0, the control must still find its old distances.
          EXPECT_TRUE(Bounds(*c, Expected(align, anchors, start, p0, p1, k)))
              << Describe(align, anchors, limited, p1) << " after " << previous.X << "x" << previous.Y;
          previous = p1;
          ++checked;
        }
        // Back at the first size, where it started: no drift from rounding.
        parent.SetBounds(10, 10, p0.X, p0.Y);
        EXPECT_TRUE(Bounds(*c, start)) << Describe(align, anchors, limited, p0) << " back";
      }
  // Proves that no combination was skipped: 1344 checks.
  EXPECT_EQ(checked, 6 * 16 * 2 * 7);
}

TEST(Anchors, AnchorsAreSetByAlignAndNestedParentsFollowTheirOwn) {
  TAppGuard app;
  TForm form(nullptr);
  form.SetBounds(0, 0, 400, 300);
  auto* bar = new TProbe(&form, &form, "Bar", Rect(0, 0, 10, 30));
  EXPECT_EQ(bar->Anchors(), (TAnchors{akLeft, akTop}));
  bar->SetAlign(alBottom);
  EXPECT_EQ(bar->Anchors(), (TAnchors{akLeft, akRight, akBottom}));
  bar->SetAlign(alNone);
  EXPECT_EQ(bar->Anchors(), (TAnchors{akLeft, akTop}));
  bar->SetAlign(alRight);
  EXPECT_EQ(bar->Anchors(), (TAnchors{akRight, akTop, akBottom}));

  // A panel stretching with the form holds a button kept at its bottom-right
  // corner and a graphic control centred in it.
  auto* panel = new TProbe(&form, &form, "Panel", Rect(20, 20, 320, 220));
  panel->SetAnchors({akLeft, akTop, akRight, akBottom});
  auto* ok = new TProbe(&form, panel, "Ok", Rect(210, 160, 290, 190));
  ok->SetAnchors({akRight, akBottom});
  auto* mark = new TGraphicProbe(&form, panel, "Mark", Rect(140, 90, 160, 110));
  mark->SetAnchors({});
  form.SetBounds(0, 0, 600, 500);
  // The form grew by 200 both ways, and the panel, anchored on four sides, grew with it from 300 x
  // 200 to 500 x 400.
  EXPECT_TRUE(Bounds(*panel, Rect(20, 20, 520, 420)));
  EXPECT_TRUE(Bounds(*ok, Rect(410, 360, 490, 390)));
  // The centre goes from (150, 100) to (250, 200) in the panel, and the 20 x 20 size stays.
  EXPECT_TRUE(Bounds(*mark, Rect(240, 190, 260, 210)));
  EXPECT_EQ(bar->Left(), 600 - bar->Width());

  // A program that moves a control sets new distances.
  ok->SetBounds(100, 100, 80, 30);
  form.SetBounds(0, 0, 500, 400);
  // The panel shrank by 100 both ways, so the position set at 100, 100 moves to 0, 0.
  EXPECT_TRUE(Bounds(*ok, Rect(0, 0, 80, 30)));
  form.SetBounds(0, 0, 600, 500);
  EXPECT_TRUE(Bounds(*ok, Rect(100, 100, 180, 130)));
}

TEST(Anchors, AControlWithoutParentTakesItsDistancesWhenItGetsOne) {
  TAppGuard app;
  auto loose = std::make_unique<TProbe>(nullptr, nullptr, "Loose", Rect(250, 150, 290, 190));
  loose->SetAnchors({akRight, akBottom});
  loose->SetBounds(250, 150, 40, 40);  // no parent: nothing to keep a distance to
  TForm small(nullptr), large(nullptr);
  small.SetBounds(0, 0, 300, 200);
  large.SetBounds(0, 0, 800, 600);
  loose->SetParent(&small);
  small.SetBounds(0, 0, 400, 250);
  // Joining the 300 x 200 form fixed distances of 10 to the right and bottom edges, which hold at
  // 400 x 250.
  EXPECT_TRUE(Bounds(*loose, Rect(350, 200, 390, 240)));
  // Another parent: the distances start again there.
  loose->SetParent(&large);
  large.SetBounds(0, 0, 700, 500);
  // In the 800 x 600 form the distances became 410 and 360, so at 700 x 500 the right and bottom
  // edges stand at 290 and 140.
  EXPECT_TRUE(Bounds(*loose, Rect(250, 100, 290, 140)));
  loose->SetParent(nullptr);
  large.SetBounds(0, 0, 100, 100);
  EXPECT_TRUE(Bounds(*loose, Rect(250, 100, 290, 140)));
}

TEST(Constraints, HoldEverySizeChangeAndMaxWinsOverMin) {
  TAppGuard app;
  TForm form(nullptr);
  form.SetBounds(0, 0, 400, 300);
  auto* c = new TProbe(&form, &form, "C", Rect(10, 10, 110, 60));
  int changes = 0;
  TSizeConstraints& k = c->Constraints();
  k.SetMinWidth(50);
  k.SetMaxWidth(200);
  k.SetMinHeight(-7);  // counts as 0
  EXPECT_EQ(k.MinHeight(), 0);
  // The size asked for, then the size expected with width held to 50..200 and height only kept
  // from going below 0.
  struct Case {
    int32_t W, H, EW, EH;
  } cases[] = {{100, 50, 100, 50}, {10, 5, 50, 5}, {500, 900, 200, 900}, {-5, -5, 50, 0}, {200, 0, 200, 0}};
  for (const Case& e : cases) {
    c->SetBounds(10, 10, e.W, e.H);
    EXPECT_EQ(c->Width(), e.EW) << e.W;
    EXPECT_EQ(c->Height(), e.EH) << e.H;
  }
  // New limits apply at once; crossed ones: the maximum wins.
  c->SetBounds(10, 10, 100, 50);
  k.SetMinWidth(300);
  EXPECT_EQ(c->Width(), 200);
  k.SetMaxWidth(0);
  // Lifting the maximum lets the waiting minimum of 300 act at once, without another SetBounds.
  EXPECT_EQ(c->Width(), 300);
  k.SetMaxHeight(20);
  EXPECT_EQ(c->Height(), 20);
  EXPECT_EQ(k.ConstrainWidth(10), 300);
  EXPECT_EQ(k.ConstrainHeight(1000), 20);

  // OnChange of a copy; Assign copies the four limits with one change.
  TSizeConstraints other;
  other.OnChange = [&](TObject* s) {
    EXPECT_EQ(s, &other);
    ++changes;
  };
  other.Assign(&k);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(other.MinWidth(), 300);
  EXPECT_EQ(other.MaxHeight(), 20);
  // Setting the value it already has is no change, so the count stays at 1.
  other.SetMaxWidth(other.MaxWidth());
  EXPECT_EQ(changes, 1);
  other.SetMaxWidth(5 << 20);
  // Limits are themselves capped at 1 << 20.
  EXPECT_EQ(other.MaxWidth(), 1 << 20);
  c->SetConstraints(TSizeConstraints());
  c->SetBounds(0, 0, 7, 8);
  EXPECT_TRUE(Bounds(*c, Rect(0, 0, 7, 8)));
  EXPECT_THROW(k.Assign(&form.Font()), EConvertError);
}

TEST(Constraints, HoldAutoSizeAndTheFormsMinimumIsAViewOfThem) {
  TAppGuard app;
  TForm form(nullptr);
  auto* label = new TLabel(&form);
  label->SetParent(&form);
  label->Constraints().SetMaxWidth(40);
  label->SetCaption("A caption much wider than forty pixels");
  // The width that the caption asks for is cut to the maximum.
  EXPECT_EQ(label->Width(), 40);
  label->Constraints().SetMaxWidth(0);
  label->SetCaption("A caption much wider than forty pixels!");
  EXPECT_GT(label->Width(), 40);

  form.SetMinSize(200, 150);
  EXPECT_EQ(form.Constraints().MinWidth(), 200);
  EXPECT_EQ(form.MinHeight(), 150);
  form.SetBounds(0, 0, 100, 100);
  EXPECT_TRUE(Bounds(form, Rect(0, 0, 200, 150)));
  form.Constraints().SetMaxWidth(180);  // crossed: the maximum wins
  EXPECT_EQ(form.Width(), 180);
  form.SetMinSize(-1, -1);
  EXPECT_EQ(form.MinWidth(), 0);
}

// While a form loads, its children stay where they are put; the anchors start
// from the loaded form.
TEST(Anchors, ALoadingFormKeepsItsChildrenWhereTheyArePut) {
  TAppGuard app;
  TForm form(nullptr);
  form.BeginLoad();
  auto* ok = new TProbe(&form, &form, "Ok", Rect(0, 0, 1, 1));
  ok->SetAnchors({akRight, akBottom});
  ok->SetBounds(510, 410, 80, 30);
  form.SetBounds(0, 0, 600, 450);
  // Resizing the form during the load must not move the child, though it is anchored right and
  // bottom.
  EXPECT_TRUE(Bounds(*ok, Rect(510, 410, 590, 440)));
  form.EndLoad();
  form.SetBounds(0, 0, 700, 500);
  // EndLoad left the child 10 from the right and bottom edges of the 600 x 450 form, and those
  // distances hold at 700 x 500.
  EXPECT_TRUE(Bounds(*ok, Rect(610, 460, 690, 490)));
}
