/*
 * Drives a TProgBar through its properties and reads the outcome back as pixels of its Surface, as
 * ramp entries, or as its Value after the application's clock has moved on. NewBar pins the font,
 * and Lines turns a painted rightward bar into a row of colours indexed from the left margin. The
 * numbers rest on the default bar: 300 x 28 pixels, margins of 4, range 0 to 100 and Value 10,
 * which leaves 292 pixels for the bar. Each test makes its TAppGuard before the bar, so the bar is
 * destroyed first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "qel/controls/Qel_progbar.h"
#include "qel/controls/detail/ProgBar.h"
#include "qel/controls/tests/Pictures.h"
#include "qel/core/Qel_qelcolors.h"
#include "qel/platform/Forms.h"
#include "qel/platform/tests/AppGuard.h"

using namespace qel;
using widgettest::CountColor;

namespace {

// The bar has no owner, so the unique_ptr alone deletes it. Font name and size are fixed because
// the text is drawn into the same pixels that the tests probe and compare.
std::unique_ptr<TProgBar> NewBar() {
  auto b = std::make_unique<TProgBar>(nullptr);
  b->Font().SetName("DejaVu Sans");
  b->Font().SetSize(8);
  return b;
}

// The colour of each bar line along the middle of a rightward bar.
std::vector<TColor> Lines(TProgBar& b) {
  // Text would cover bar lines in the middle row, so it is switched off, and it stays off for the
  // caller's bar afterwards.
  b.SetTextVisible(false);
  std::vector<TColor> out;
  // Index k is the bar line k pixels from the left margin. The scan runs on to the control's edge,
  // so on the default bar the entries from 292 up are margin and frame, not bar.
  for (int x = b.MarginLeft(); x < b.Width(); ++x) out.push_back(b.Surface().GetPixel(x, b.Height() / 2));
  return out;
}

}  // namespace

TEST(ProgBar, DefaultBar) {
  TAppGuard app;
  auto b = NewBar();
  b->Paint();
  const TBitmap& s = b->Surface();
  // bar x = 4 .. 4 + Round(292 * 0.1) - 1 over the inner height, in ramp entry 0
  for (int y = 4; y < 24; y += 19) {
    // Value 10 fills Round(29.2) = 29 columns, 4 to 32, so column 33 is the first unfilled one.
    // The loop visits rows 4 and 23, the first and last inside the frame.
    EXPECT_EQ(s.GetPixel(4, y), 0xFF0000u) << y;
    EXPECT_EQ(s.GetPixel(32, y), 0xFF0000u) << y;
    EXPECT_EQ(s.GetPixel(33, y), clSilver) << y;
  }
  EXPECT_EQ(s.GetPixel(4, 3), clBlack);  // the inner frame, lowered
  EXPECT_EQ(s.GetPixel(296, 10), 0x808080u);
  EXPECT_EQ(s.GetPixel(297, 10), clWhite);
  // the text "10" centred on (14, 14)
  TRect ink(1 << 30, 1 << 30, -1, -1);
  // A pixel with neither the bar's nor the background's colour counts as text. The box starts
  // inside out, so the first such pixel sets all four sides; if no text were drawn, the centre
  // would come out near 2^29 and the checks below would fail.
  for (int y = 4; y < 24; ++y)
    for (int x = 4; x < 40; ++x)
      if (s.GetPixel(x, y) != 0xFF0000u && s.GetPixel(x, y) != clSilver) {
        ink.Left = std::min(ink.Left, x);
        ink.Right = std::max(ink.Right, x);
        ink.Top = std::min(ink.Top, y);
        ink.Bottom = std::max(ink.Bottom, y);
      }
  EXPECT_NEAR((ink.Left + ink.Right) / 2.0, 14, 1.5);
  EXPECT_NEAR((ink.Top + ink.Bottom) / 2.0, 14, 2);
}

TEST(ProgBar, SettersAndClamps) {
  TAppGuard app;
  auto b = NewBar();
  // Bounds given in the wrong order are swapped, not rejected.
  b->SetRange(100, 0);
  EXPECT_EQ(b->Min(), 0);
  EXPECT_EQ(b->Max(), 100);
  // Each row gives an input outside the accepted range and the limit it must land on. 500 becomes
  // 300 because the text position is bounded by the default bar's width, and -3 decimal places
  // become -2, so negative places are legal down to there.
  struct Case { int32_t in, expect; void (TProgBar::*set)(int32_t); int32_t (TProgBar::*get)() const; } cases[] = {
      {20, 10, &TProgBar::SetTextDecPlaces, &TProgBar::TextDecPlaces},
      {-3, -2, &TProgBar::SetTextDecPlaces, &TProgBar::TextDecPlaces},
      {-5, 0, &TProgBar::SetTextAngle, &TProgBar::TextAngle},
      {400, 360, &TProgBar::SetTextAngle, &TProgBar::TextAngle},
      {3, 10, &TProgBar::SetRepeatInterval, &TProgBar::RepeatInterval},
      {-1, 10, &TProgBar::SetStartInterval, &TProgBar::StartInterval},
      {500, 300, &TProgBar::SetTextPosX, &TProgBar::TextPosX},
      {-2, 0, &TProgBar::SetTextPosY, &TProgBar::TextPosY},
  };
  for (const Case& c : cases) {
    (b.get()->*c.set)(c.in);
    EXPECT_EQ((b.get()->*c.get)(), c.expect) << c.in;
  }
  // A step of 0 is replaced by 1, while a negative step is kept, which lets the bar count down.
  b->SetAutoIncStep(0);
  EXPECT_EQ(b->AutoIncStep(), 1);
  b->SetAutoIncStep(-2.5);
  EXPECT_EQ(b->AutoIncStep(), -2.5);

  // Setting one end colour refills the ramp between both ends: entry 0 is the new colour, entry
  // 1023 the unchanged other end, and entry 511 lies 511/1023 of the way.
  b->SetColorMin(clGreen);
  EXPECT_EQ(b->BarColors(0), clGreen);
  EXPECT_EQ(b->BarColors(1023), 0x0000FFu);
  EXPECT_EQ(b->BarColors(511), InterpolateColor(clGreen, 0x0000FF, 511 / 1023.0));
  // Writes outside 0..1023 are dropped, whereas reads are clamped to the nearest end. Had the
  // writes been clamped too, the two reads below would give white.
  b->SetBarColors(1024, clWhite);
  b->SetBarColors(-1, clWhite);
  EXPECT_EQ(b->BarColors(5000), 0x0000FFu);
  EXPECT_EQ(b->BarColors(-7), clGreen);

  // a picture that does not load changes nothing
  b->SetBackGroundImg("/nonexistent/picture.png");
  EXPECT_EQ(b->BackGroundImg(), "");

  // assignment copies the look but not the auto-increment
  auto c = NewBar();
  b->SetValue(42);
  b->SetRepeatInterval(333);
  c->Assign(b.get());
  EXPECT_EQ(c->Value(), 42);
  EXPECT_EQ(c->BarColors(0), clGreen);
  // The source was set to 333, so 700 shows that the copy kept its own default.
  EXPECT_EQ(c->RepeatInterval(), 700);
}

TEST(ProgBar, RampMappings) {
  TAppGuard app;
  auto b = NewBar();
  b->SetShowColorGradient(true);
  b->SetValue(50);  // 146 of 292 pixels
  const int L = 146;
  b->SetColorMapMode(cgmMove);
  auto l = Lines(*b);
  // Move slides the ramp along so that the bar's tip has the last entry, whatever the length.
  EXPECT_EQ(l[L - 1], b->BarColors(1023));
  EXPECT_EQ(l[L], clSilver);
  b->SetColorMapMode(cgmStretch);
  l = Lines(*b);
  EXPECT_EQ(l[0], b->BarColors(0));
  // Stretch divides by the filled length: 1023 * 145 / 146 gives entry 1016. Cover, below, divides
  // by the whole inner length of 292 and gives 508 for the same line. nearbyint rounds halves to
  // even in the default rounding mode.
  EXPECT_EQ(l[L - 1], b->BarColors(static_cast<int>(std::nearbyint(1023.0 * (L - 1) / L))));
  b->SetColorMapMode(cgmCover);
  l = Lines(*b);
  EXPECT_EQ(l[L - 1], b->BarColors(static_cast<int>(std::nearbyint(1023.0 * (L - 1) / 292))));  // near 511
  EXPECT_EQ(l[0], b->BarColors(0));
  // below Min: no lines at all
  b->SetValue(-10);
  l = Lines(*b);
  EXPECT_EQ(l[0], clSilver);
}

// Every line's ramp entry is Round(1023 k / S) (Round(1023 k / L) stretched),
// halves to even, exactly: the entry e nearest to the ratio, found here by
// comparing integer products, for every inner length up to 2000.
TEST(ProgBar, RampEntriesAreExactRatios) {
  // Integer arithmetic keeps ties exact where a floating-point quotient might miss them. For n =
  // 1023 and d = 2, lo is 511 and hi 512, both distances are 1, and the odd lo gives way to 512.
  // It needs n >= 0, as the division must round down.
  auto nearest = [](int64_t n, int64_t d) {
    const int64_t lo = n / d, hi = lo + 1;
    const int64_t dl = n - lo * d, dh = hi * d - n;  // d times the distances
    return static_cast<int32_t>(dl < dh ? lo : dh < dl ? hi : (lo % 2 == 0 ? lo : hi));
  };
  for (int32_t S = 1; S <= 2000; ++S) {
    // A full bar and one filled to about a third; S / 3 + 1 is at least 1 and never exceeds S.
    for (int32_t L : {S, S / 3 + 1}) {
      // The shift that puts line L - 1 on entry 1023. With S = 300 and L = 101 that line's plain
      // entry is 341, so every line moves up by 682.
      const int32_t ofs = 1023 - nearest(int64_t{1023} * (L - 1), S);
      for (int32_t k = 0; k < L; ++k) {
        // ASSERT leaves the test at the first mismatch; the loops make millions of comparisons,
        // and EXPECT could report each of them.
        ASSERT_EQ(widget::detail::RampEntry(cgmCover, k, L, S), nearest(int64_t{1023} * k, S)) << S << " " << k;
        ASSERT_EQ(widget::detail::RampEntry(cgmStretch, k, L, S), nearest(int64_t{1023} * k, L)) << S << " " << k;
        ASSERT_EQ(widget::detail::RampEntry(cgmMove, k, L, S), nearest(int64_t{1023} * k, S) + ofs) << S << " " << k;
      }
    }
  }
  // The painted lines take them: inner length 210, each entry its own colour.
  TAppGuard app;
  auto b = NewBar();
  b->SetBounds(0, 0, 218, 28);
  b->SetShowColorGradient(true);
  b->SetTextVisible(false);
  // Entry i gets colour 16 * i, so a pixel's colour tells which entry painted it.
  for (int32_t i = 0; i < TProgBar::RampSize; ++i) b->SetBarColors(i, static_cast<TColor>(i * 16));
  b->SetValue(100);
  for (TColorMapping m : {cgmCover, cgmStretch, cgmMove}) {
    b->SetColorMapMode(m);
    b->Paint();
    const auto l = Lines(*b);
    ASSERT_GE(l.size(), 210u);
    // the whole bar: cover and stretch alike; move ends with entry 1023
    const int32_t ofs = m == cgmMove ? 1023 - nearest(int64_t{1023} * 209, 210) : 0;
    for (int32_t k = 0; k < 210; ++k)
      ASSERT_EQ(l[static_cast<size_t>(k)], static_cast<TColor>((nearest(int64_t{1023} * k, 210) + ofs) * 16))
          << m << " " << k;
    // 1023 * 105 / 210 is exactly 511.5, which goes to the even 512. For move the shift is 1023 -
    // 1018 = 5, making it 517.
    EXPECT_EQ(l[105], static_cast<TColor>((512 + ofs) * 16));
  }
}

// Max = Min and values far outside the range neither divide by zero nor
// overflow: the bar is empty, full, or runs to the control's edge.
TEST(ProgBar, EmptyRangeAndExtremeValues) {
  TAppGuard app;
  auto b = NewBar();
  b->SetTextVisible(false);
  // Without frames, column 297 shows plain margin unless the bar runs over it. That separates a
  // full bar, which ends at column 295, from one whose value lies far past Max.
  b->SetFrameStyleInner(fsNone);
  b->SetFrameStyleOuter(fsNone);
  const double inf = std::numeric_limits<double>::infinity();
  struct Case { double min, max, value; TColor at100, at298; } cases[] = {
      {5, 5, 5, 0xFF0000, 0xC0C0C0}, {5, 5, 4, clSilver, 0xC0C0C0},   {0, 100, 1e300, 0xFF0000, 0xFF0000},
      {0, 100, inf, 0xFF0000, 0xFF0000}, {0, 100, -inf, clSilver, 0xC0C0C0}, {0, 100, std::nan(""), clSilver, 0xC0C0C0},
      {0, 100, -1e300, clSilver, 0xC0C0C0}};
  // All directions and both fills are painted, but pixels are compared just for the plain
  // rightward bar; the other combinations have to get through without failing.
  for (TDirection dir : {dirRightward, dirLeftward, dirUpward, dirDownward})
    for (bool grad : {false, true}) {
      b->SetDirection(dir);
      b->SetShowColorGradient(grad);
      b->SetGridDist(7);
      for (const Case& c : cases) {
        // Min first, then Max: with these rows Min never exceeds Max on the way from one case to
        // the next.
        b->SetMin(c.min);
        b->SetMax(c.max);
        b->SetValue(c.value);
        b->Paint();
        if (dir == dirRightward && !grad) {
          EXPECT_EQ(b->Surface().GetPixel(100, 12), c.at100) << c.value;
          EXPECT_EQ(b->Surface().GetPixel(297, 12), c.at298) << c.value;
        }
      }
    }
  // An empty control, then one smaller than its own margins, so no inner area is left in either.
  b->SetBounds(0, 0, 0, 0);
  b->Paint();
  b->SetBounds(0, 0, 5, 3);
  b->SetValue(50);
  // margins and grid steps at the ends of the integer range
  b->SetBounds(0, 0, 300, 28);
  b->SetGridDist(INT32_MAX);
  for (int32_t m : {INT32_MIN, INT32_MAX, -3}) {
    b->SetMarginLeft(m);
    b->SetMarginRight(m);
    b->SetMarginTop(m);
    b->SetMarginBottom(m);
    b->SetValue(m == -3 ? 77 : 1e9);
  }
  // A negative margin is stored as given, not raised to 0.
  EXPECT_EQ(b->MarginLeft(), -3);
}

TEST(ProgBar, AutoIncrementOnTheClock) {
  TAppGuard app;
  auto b = NewBar();
  std::vector<uint64_t> ticks;
  b->SetOnAutoInc([&](TObject*) { ticks.push_back(Application().TickCount()); });
  b->SetAutoInc(true);
  // The first step comes after the start interval of 1500 ms, later ones every 700 ms. At 1499
  // nothing has happened; the next 2101 ms bring steps at 1500, 2200, 2900 and 3600, taking Value
  // from 10 to 14.
  Application().AdvanceClock(1499);
  EXPECT_EQ(b->Value(), 10);
  Application().AdvanceClock(1 + 700 * 3);
  EXPECT_EQ(b->Value(), 14);
  EXPECT_EQ(ticks, (std::vector<uint64_t>{1500, 2200, 2900, 3600}));
  b->SetAutoInc(false);
  Application().AdvanceClock(5000);
  EXPECT_EQ(b->Value(), 14);
}

TEST(ProgBar, NoTimerAvailable) {
  TAppGuard app;
  Application().SetTimerLimit(0);
  auto c = NewBar();
  // The name is set because the error text quotes it.
  c->SetName("Bar1");
  try {
    c->SetAutoInc(true);
    FAIL() << "no error";
  } catch (const EQELProgBar& e) {
    EXPECT_STREQ(e.what(), "Component \"Bar1\": no timer available");
  }
}

// Two bars are painted twice each onto one sheet. Settings carry over from one painting to the
// next, so moving a setter changes the later pictures as well, and the offsets keep the four from
// overlapping.
TEST(ProgBar, Pictures) {
  TAppGuard app;
  TBitmap all(320, 200);
  all.Canvas().Brush().SetColor(clWhite);
  all.Canvas().FillRect(TRect(0, 0, 320, 200));
  auto b = NewBar();
  b->SetValue(63);
  b->SetShowColorGradient(true);
  b->SetGridDist(10);
  b->SetTextPosX(150);
  b->PaintTo(all.Canvas(), 10, 10);
  b->SetColorMapMode(cgmCover);
  b->SetTextAlignment(taLeftJustify);
  b->SetTextDecPlaces(2);
  b->SetFrameStyleOuter(fsEngraved);
  b->SetDirection(dirLeftward);
  b->PaintTo(all.Canvas(), 10, 44);
  auto v = NewBar();
  v->SetBounds(0, 0, 36, 110);
  v->SetDirection(dirUpward);
  v->SetShowColorGradient(true);
  v->SetColorMapMode(cgmMove);
  v->SetGridDist(8);
  v->SetValue(70);
  v->SetTextAngle(90);
  v->SetTextPosX(18);
  v->SetTextPosY(55);
  v->PaintTo(all.Canvas(), 10, 80);
  v->SetDirection(dirDownward);
  v->SetFrameStyleInner(fsEmbossed);
  v->SetColorMin(clLime);
  v->PaintTo(all.Canvas(), 60, 80);
  widgettest::ExpectGolden(all, "progbar.png");
}

// A new value updates only the pixels that change: the result is the same
// picture as a full paint, for every direction, ramp, grid, inner frame and
// text placement, along a walk of values that steps by 1 and by 5 both ways
// (calendar_buttons' "+" then "-" held), jumps, fills the bar, runs past Max
// and below Min.
TEST(ProgBar, ValueUpdateEqualsFullPaint) {
  TAppGuard app;
  struct Ramp { bool grad; TColorMapping map; } ramps[] = {
      {false, cgmStretch}, {true, cgmCover}, {true, cgmStretch}, {true, cgmMove}};
  // where the text goes, as a fraction of the control's size
  struct Text { bool show; double fx, fy; int angle; TAlignment al; } texts[] = {
      {false, 0.5, 0.5, 0, taCenter},       {true, 0.5, 0.5, 0, taCenter},   {true, 0.05, 0.5, 0, taLeftJustify},
      {true, 0.97, 0.5, 0, taRightJustify}, {true, 0.5, 0.5, 90, taCenter},  {true, 0.67, 0.5, 20, taCenter}};
  // The step from 33.3 to 33.7 moves the bar's end from 97 to 98 on the 292 pixel bar but leaves
  // it at 39 on the 116 pixel one, so a value change without a bar change is covered too.
  const double walk[] = {45, 46, 41, 36, 31, 26, 21, 16, 15, 16, 17, 18, 19, 20, 0,  100, 99, 98,
                         97, 60, 61, 62, 63, 64, 120, 50, -5, 33.3, 33.7, 70, 10, 100, 95, 90};
  for (TDirection dir : {dirRightward, dirLeftward, dirUpward, dirDownward}) {
    const bool horz = dir == dirRightward || dir == dirLeftward;
    for (const Ramp& r : ramps)
      for (int grid : {0, 2, 4, 12})
        for (TFrameStyle frame : {fsLowered, fsSimple, fsNone})
          for (const Text& t : texts) {
            auto b = NewBar();
            auto ref = NewBar();
            // Both bars get the same settings in the same order and one full paint, so they start
            // from equal pictures. From then on b just gets new values, while ref is also
            // repainted in full.
            for (TProgBar* p : {b.get(), ref.get()}) {
              if (!horz) p->SetBounds(0, 0, 36, 124);  // inner lengths 292 and 116, multiples of 4
              p->SetDirection(dir);
              p->SetShowColorGradient(r.grad);
              p->SetColorMapMode(r.map);
              p->SetGridDist(grid);
              p->SetFrameStyleInner(frame);
              p->SetTextVisible(t.show);
              p->SetTextAngle(t.angle);
              // Fractions let one table serve both shapes: 0.5 is column 150 on the wide bar and
              // 18 on the narrow one.
              p->SetTextPosX(static_cast<int>(t.fx * p->Width()));
              p->SetTextPosY(static_cast<int>(t.fy * p->Height()));
              p->SetTextAlignment(t.al);
              p->Paint();
            }
            const TBitmap &got = b->Surface(), &want = ref->Surface();
            double last = b->Value();
            for (double v : walk) {
              b->SetValue(v);
              ref->SetValue(v);
              ref->Paint();
              // The buffers are compared whole first, as there are 1152 setups with 34 values
              // each. The slow pixel loop runs after a difference, to name the place.
              if (std::equal(got.Bits(), got.Bits() + size_t(want.Width()) * want.Height(), want.Bits())) {
                last = v;
                continue;
              }
              for (int y = 0; y < want.Height(); ++y)
                for (int x = 0; x < want.Width(); ++x)
                  ASSERT_EQ(got.GetPixel(x, y), want.GetPixel(x, y))
                      << "direction " << int(dir) << ", ramp " << r.grad << "/" << int(r.map) << ", grid " << grid
                      << ", frame " << int(frame) << ", text " << (&t - texts) << ": " << last << " to " << v
                      << ", at " << x << "," << y;
              // The previous value is kept for the message, because a partial update depends on
              // where the bar came from as well as where it goes.
              last = v;
            }
          }
  }
}
