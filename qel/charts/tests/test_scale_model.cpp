// The axis scale's settings, value mapping, repaint rules, copying, the drag
// ranges of Rescale and the stand-alone mouse behaviour.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "qel/charts/Qel_scale.h"
#include "qel/charts/tests/ScaleTestUtil.h"
#include "qel/platform/Forms.h"
#include "qel/platform/tests/AppGuard.h"

using namespace qel;
using scaletest::Draw;
using scaletest::MakeScale;

namespace {

// A NaN serves both as a value to be mapped, which lands on the largest pixel number, and as a
// range end, which the setters refuse.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A scale that paints (as after CreateWnd), with its paint and invalidate
// counters read relative to the moment of the call.
struct TCounted {
  // Held by reference, so the scale must outlive the counter. The two totals are read once in the
  // constructor, so create the object right before the call to be measured; anything the scale
  // does in between is counted too.
  TScale& S;
  int64_t Paints, Invalidates;
  explicit TCounted(TScale& s) : S(s), Paints(s.PaintCount()), Invalidates(s.InvalidateCount()) {}
  int64_t NewPaints() const { return S.PaintCount() - Paints; }
  int64_t NewInvalidates() const { return S.InvalidateCount() - Invalidates; }
};

}  // namespace

// ---- construction and defaults ------------------------------------------------------

TEST(ScaleModel, DefaultsAfterConstruction) {
  TScale s(nullptr);
  EXPECT_EQ(s.Width(), 400);
  EXPECT_EQ(s.Height(), 400);
  EXPECT_EQ(s.RangeLow(), 0);
  EXPECT_EQ(s.RangeHigh(), 100);
  // The centre follows from the range: (0 + 100) / 2.
  EXPECT_EQ(s.Center(), 50);
  EXPECT_FALSE(s.Logarithmic());
  EXPECT_EQ(s.MinTicks(), 3);
  EXPECT_EQ(s.DecPlaces(), -2);
  // Ticks are recorded when the scale is drawn, so a scale that has not painted yet reports none.
  EXPECT_EQ(s.NumTicks(), 0);
  EXPECT_EQ(s.LabelType(), ftNum);
  EXPECT_EQ(s.ScaleType(), sctXB);
  EXPECT_TRUE(s.ShortTicks());
  EXPECT_TRUE(s.ShowBaseLine());
  EXPECT_FALSE(s.Transparent());
  EXPECT_FALSE(s.IsHelperComponent());
  // Painting starts out suppressed and is released once the window exists, as the form test
  // further down shows.
  EXPECT_TRUE(s.SuppressPaint());
  EXPECT_EQ(s.FrameStyle(), fsLowered);
  EXPECT_EQ(s.ColorScale(), clBlack);
  EXPECT_EQ(s.ColorBackGnd(), clBtnFace);
  EXPECT_EQ(s.ColorScheme(), csBWG);
  // Only the sum is compared, so uneven margins that add up to 80 would pass here. The pixel
  // values in the mapping and mouse tests rely on 20 at each side.
  EXPECT_EQ(s.MarginTop() + s.MarginBottom() + s.MarginLeft() + s.MarginRight(), 80);
  EXPECT_EQ(s.CaptionPosX(), 4);
  EXPECT_EQ(s.CaptionPosY(), 4);
  EXPECT_EQ(s.CaptionAlignment(), taCenter);
  EXPECT_EQ(s.CaptionAnchor(), uaSclTopLft);
  EXPECT_EQ(s.MouseAction(), maNone);
  const TDTLabel& f = s.DateFormat();
  EXPECT_EQ(f.TimeFormat(), tfHHMMSS);
  EXPECT_EQ(f.DateSeparator(), '-');
  EXPECT_EQ(f.TimeSeparator(), ':');
  EXPECT_EQ(f.YearLength(), ylYYYY);
  EXPECT_TRUE(f.MonthName());
  EXPECT_EQ(f.DateForTime(), dtOnePerDay);
  EXPECT_EQ(f.DateOrder(), doDDMMYY);
}

// Each setting that is checked for a reset is first moved off its default, so a ResetComp that
// skipped it would be noticed. When a setting is added to the scale, change it before the call as
// well as checking it after.
TEST(ScaleModel, ResetCompRestoresAllButTheInscription) {
  TScale s(nullptr);
  s.SetRange(5, 7);
  s.SetMinTicks(8);
  s.SetScaleInscript("&%");
  s.SetCaption("volts");
  s.SetIsHelperComponent(true);
  s.SetSuppressPaint(false);
  // Event handlers count as settings too: after ResetComp the handler is empty, so an owner has to
  // attach it again.
  s.OnZoomPan = [](TObject*) {};
  s.DateFormat().SetDateSeparator('/');
  s.ResetComp();
  EXPECT_EQ(s.RangeLow(), 0);
  EXPECT_EQ(s.RangeHigh(), 100);
  EXPECT_EQ(s.MinTicks(), 3);
  EXPECT_EQ(s.Caption(), "");
  EXPECT_FALSE(s.IsHelperComponent());
  EXPECT_TRUE(s.SuppressPaint());
  EXPECT_FALSE(s.OnZoomPan);
  EXPECT_EQ(s.DateFormat().DateSeparator(), '-');
  EXPECT_EQ(s.ScaleInscript(), "&%");
}

// ---- value mapping ------------------------------------------------------------------------

TEST(ScaleModel, ValuesMapToPixelsAndBack) {
  struct Case {
    TScaleType type;
    int w, h;
    double lo, hi;
    bool log;
    double value;
    int32_t pixel;
  };
  // In a linear scale the ends lie on the first and last pixel inside the margins. With 400 pixels
  // and margins of 20 that is 20 and 400 - 20 - 1 = 379, a run of 359. Vertical scales put the low
  // end at the bottom, and a reversed range swaps the ends. With 401 pixels the run is 360, so 10
  // on a logarithmic 1..100 lies halfway, at 20 + 180 = 200. Logarithmic values of 1e-100, zero or
  // below go to the control's edge on the low side: 0, or 401 when reversed. Linear results too
  // large for 32 bits are limited to plus or minus 2147483647.
  const Case cases[] = {
      {sctXB, 400, 400, 0, 100, false, 0, 20},     {sctXB, 400, 400, 0, 100, false, 100, 379},
      {sctXT, 400, 400, 0, 100, false, 50, 200},   // 20 + 179.5, half to even
      {sctYL, 400, 400, 0, 100, false, 0, 379},    {sctYR, 400, 400, 0, 100, false, 100, 20},
      {sctXB, 400, 400, 100, 0, false, 100, 20},   {sctXB, 400, 400, 100, 0, false, 0, 379},
      {sctYL, 400, 400, 100, 0, false, 100, 379},  {sctXB, 401, 60, 1, 100, true, 10, 200},
      {sctXB, 401, 60, 1, 100, true, 100, 380},    {sctYL, 60, 401, 1, 100, true, 10, 200},
      {sctYL, 60, 401, 1, 100, true, 1, 380},      {sctXB, 401, 60, 1, 100, true, 1e-100, 0},
      {sctXB, 401, 60, 100, 1, true, 0, 401},      {sctXB, 401, 60, 1, 100, true, -5, 0},
      {sctXB, 400, 60, 0, 100, false, 1e300, 2147483647},
      {sctXB, 400, 60, 0, 100, false, -1e300, -2147483647},
      {sctXB, 400, 60, 0, 100, false, kNaN, 2147483647},
  };
  for (const Case& c : cases) {
    auto s = MakeScale(c.type, c.lo, c.hi, c.w, c.h);
    s->SetLogarithmic(c.log);
    // SetLogarithmic refuses silently when the range does not allow it. Stopping here keeps such a
    // refusal from showing up as a puzzling pixel mismatch below.
    ASSERT_EQ(s->Logarithmic(), c.log);
    EXPECT_EQ(s->R2M(c.value), c.pixel) << c.type << " " << c.lo << ".." << c.hi << " at " << c.value;
    EXPECT_EQ(s->ConvertToPixelCoords(c.value), c.pixel);
  }
  auto s = MakeScale(sctXB, 0, 100, 400, 400);
  // The inverse has to hit the range ends at the same pixels as R2M, 20 and 379, not at 20 and
  // 380.
  EXPECT_DOUBLE_EQ(s->M2R(379), 100);
  EXPECT_DOUBLE_EQ(s->ConvertPixelToScale(20), 0);
  auto v = MakeScale(sctYR, 0, 100, 400, 400);
  EXPECT_DOUBLE_EQ(v->M2R(20), 100);
  EXPECT_DOUBLE_EQ(v->M2R(379), 0);
  auto l = MakeScale(sctXB, 1, 100, 401, 60);
  l->SetLogarithmic(true);
  // The way back from a logarithmic pixel goes through floating point powers, so a tiny tolerance
  // is allowed.
  EXPECT_NEAR(l->M2R(200), 10, 1e-12);
}

TEST(ScaleModel, ARunWithoutRoomMapsToTheMiddle) {
  // 40 pixels with margins of 20 leave no run; M2R gives the centre instead of a division by zero
  auto s = MakeScale(sctXB, 0, 10, 41, 60);
  // The run is 41 - 20 - 20 - 1 = 0 pixels, so both ends of the range share the middle pixel.
  EXPECT_EQ(s->R2M(0), 20);  // 41 / 2 = 20.5, half to even
  EXPECT_EQ(s->R2M(10), 20);
  // Without a run the pixel no longer matters: 7 gives the centre of 0..10, as does 3 on the
  // control of size zero below.
  EXPECT_EQ(s->M2R(7), 5);
  s->SetBounds(0, 0, 0, 0);
  EXPECT_EQ(s->R2M(3), 0);
  EXPECT_EQ(s->M2R(3), 5);
  // a span that overflows a double leaves no room either
  s->SetBounds(0, 0, 400, 60);
  // The difference of the ends would be 3.4e308, beyond the largest double of about 1.8e308. The
  // mapping then falls back to the middle pixel, 400 / 2 = 200, and to the centre value 0.
  s->SetRange(-1.7e308, 1.7e308);
  EXPECT_EQ(s->R2M(0), 200);
  EXPECT_EQ(s->M2R(0), 0);
}

TEST(ScaleModel, MarginsAndSizeMoveTheRun) {
  auto s = MakeScale(sctXB, 0, 100, 400, 60);
  s->SetMarginLeft(50);
  // A negative margin is stored as 0, so the high end moves to the last pixel of the control, 400
  // - 0 - 1 = 399.
  s->SetMarginRight(-7);
  EXPECT_EQ(s->MarginRight(), 0);
  EXPECT_EQ(s->R2M(0), 50);
  EXPECT_EQ(s->R2M(100), 399);
  // Margins and bounds take effect on the mapping at once, without a paint in between. The end
  // follows the new width: 250 - 1 = 249.
  s->SetBounds(0, 0, 250, 60);
  EXPECT_EQ(s->R2M(100), 249);
  // Changing the type switches the run to the height and to the top and bottom margins: the high
  // end sits at 10 and the low end at 60 - 0 - 1 = 59.
  s->SetScaleType(sctYL);
  s->SetMarginTop(10);
  s->SetMarginBottom(0);
  EXPECT_EQ(s->R2M(100), 10);
  EXPECT_EQ(s->R2M(0), 59);
}

// ---- setters ----------------------------------------------------------------------------

TEST(ScaleModel, RangeEndsAreNeverEqual) {
  TScale s(nullptr);
  s.SetRange(5, 10);
  // The end that was just set keeps its value and the other one gives way, moving up by 1. Setting
  // high to 5 on 5..10 therefore yields the reversed range 6..5.
  s.SetRangeHigh(5);
  EXPECT_EQ(s.RangeLow(), 6);
  EXPECT_EQ(s.RangeHigh(), 5);
  s.SetRange(0, 5);
  s.SetRangeLow(5);
  EXPECT_EQ(s.RangeLow(), 5);
  EXPECT_EQ(s.RangeHigh(), 6);
  // When both ends come in equal, the low one is kept and the high one moves, here to 4.
  s.SetRange(3, 3);
  EXPECT_EQ(s.RangeLow(), 3);
  EXPECT_EQ(s.RangeHigh(), 4);
  // where 1 is lost in the value, the nearest double above separates the ends
  s.SetRange(1e20, 1e20);
  EXPECT_EQ(s.RangeHigh(), std::nextafter(1e20, kInf));
  s.SetRange(0, 1);
  s.SetRangeHigh(1e300);
  s.SetRangeLow(1e300);
  EXPECT_GT(s.RangeHigh(), s.RangeLow());
  // at the largest double there is none above: the nearest below, reversed
  constexpr double kMax = std::numeric_limits<double>::max();
  const double belowMax = std::nextafter(kMax, 0.0);
  s.SetRange(kMax, kMax);
  EXPECT_EQ(s.RangeLow(), kMax);
  EXPECT_EQ(s.RangeHigh(), belowMax);
  s.SetRange(0, kMax);
  s.SetRangeLow(kMax);
  EXPECT_EQ(s.RangeHigh(), belowMax);
  s.SetRange(kMax, 0);
  s.SetRangeHigh(kMax);
  EXPECT_EQ(s.RangeLow(), belowMax);
  // At the negative limit there is still a double above, so the range stays in normal order.
  s.SetRange(-kMax, -kMax);
  EXPECT_EQ(s.RangeHigh(), std::nextafter(-kMax, 0.0));
  // Each pass checks one pixel with the narrow range at the negative limit, then with the one at
  // the positive limit, and restores the negative one for the next pass. The ends are adjacent
  // doubles there, so the arithmetic must not run over to infinity.
  for (int32_t px : {0, 20, 200, 379, 399}) {
    EXPECT_TRUE(std::isfinite(s.M2R(px))) << px;
    s.SetRange(kMax, kMax);
    EXPECT_TRUE(std::isfinite(s.M2R(px))) << px;
    s.SetRange(-kMax, -kMax);
  }
  // ends that are not finite are refused
  s.SetRange(2, 8);
  s.SetRangeLow(kNaN);
  s.SetRangeHigh(kInf);
  // One bad end rejects the whole pair. The valid 4 must not be taken over, or the range would be
  // left half changed.
  s.SetRange(-kInf, 4);
  s.SetRange(1, kNaN);
  EXPECT_EQ(s.RangeLow(), 2);
  EXPECT_EQ(s.RangeHigh(), 8);
}

TEST(ScaleModel, SettersClampTheirValues) {
  TScale s(nullptr);
  // Values are limited to 2..10, but 0 is let through as it stands. So 0 stays 0 while -5 becomes
  // 2.
  const std::pair<int, int> minTicks[] = {{1, 2}, {25, 10}, {0, 0}, {-5, 2}, {7, 7}};
  for (auto [in, out] : minTicks) {
    s.SetMinTicks(in);
    EXPECT_EQ(s.MinTicks(), out) << in;
  }
  const std::pair<int, int> decimals[] = {{20, 12}, {-5, -3}, {-1, -1}, {12, 12}};
  for (auto [in, out] : decimals) {
    s.SetDecPlaces(in);
    EXPECT_EQ(s.DecPlaces(), out) << in;
  }
  s.SetMarginTop(-1);
  s.SetMarginLeft(-100);
  EXPECT_EQ(s.MarginTop(), 0);
  EXPECT_EQ(s.MarginLeft(), 0);
  // The label type has a say in the precision too: the 12 left by the last pass of the loop drops
  // to 4 with time labels.
  s.SetLabelType(ftTime);
  EXPECT_EQ(s.DecPlaces(), 4);
}

TEST(ScaleModel, LogarithmicNeedsPositiveEndsAndNumberLabels) {
  TScale s(nullptr);
  s.SetLogarithmic(true);  // range 0..100
  EXPECT_FALSE(s.Logarithmic());
  // 1e-100 is the smallest end that a logarithmic scale accepts; 1e-101 is refused below although
  // it is positive.
  s.SetRange(1e-100, 5);
  s.SetLogarithmic(true);
  EXPECT_TRUE(s.Logarithmic());
  s.SetLogarithmic(false);
  s.SetRange(1e-101, 5);
  s.SetLogarithmic(true);
  EXPECT_FALSE(s.Logarithmic());
  // The range is made valid again so that the refusal that follows can come only from the date
  // labels.
  s.SetRange(1, 100);
  s.SetLabelType(ftDateTime);
  s.SetLogarithmic(true);
  EXPECT_FALSE(s.Logarithmic());
}

TEST(ScaleModel, DateTimeLabelsSwitchLogarithmicOffAndTheMappingFollows) {
  auto s = MakeScale(sctXB, 1, 100, 401, 60);
  s->SetLogarithmic(true);
  ASSERT_EQ(s->R2M(10), 200);
  s->SetLabelType(ftDateTime);
  EXPECT_FALSE(s->Logarithmic());
  // Both the flag and the stored factors must change. With stale logarithmic factors, 10 would
  // still map to 200.
  EXPECT_EQ(s->R2M(10), 53);  // 20 + 360 * 9 / 99 = 52.7: linear again
}

TEST(ScaleModel, LogarithmicWhileLoadingIsAcceptedAndDrawsWithoutHanging) {
  auto s = MakeScale(sctXB, 0, 100, 400, 60);
  const int32_t zero = s->R2M(0);
  // During loading the check of the ends is skipped, presumably harmless to callers only because
  // drawing and mapping cope with a logarithmic scale whose range includes zero.
  s->BeginLoad();
  s->SetLogarithmic(true);
  EXPECT_TRUE(s->Logarithmic());
  s->EndLoad();
  // the ends are not positive: the transform keeps its factors and the ticks fall back to linear ones
  EXPECT_EQ(s->R2M(-5), 0);
  s->SetLogarithmic(false);
  EXPECT_EQ(s->R2M(0), zero);
  // Loading is the only route used here to get the flag set over 0..100, since the setter refuses
  // that range otherwise.
  s->BeginLoad();
  s->SetLogarithmic(true);
  s->EndLoad();
  scaletest::TRecorder r;
  r.Attach(*s);
  Draw(*s);
  EXPECT_EQ(r.Texts(), (std::vector<std::string>{"0", "20", "40", "60", "80", "100"}));
  // while loading the transform is left alone; Loaded computes it
  s->SetLogarithmic(false);
  s->BeginLoad();
  s->SetRange(0, 10);
  // With the old factors 10 lies at 20 + 10 * 3.59 = 55.9, rounded to 56. Code that maps values
  // between BeginLoad and EndLoad gets positions of the previous range.
  EXPECT_EQ(s->R2M(10), 56);  // still the old 0..100 factors
  s->EndLoad();
  EXPECT_EQ(s->R2M(10), 379);
}

TEST(ScaleModel, ColorSchemeChoosesTheFrameLines) {
  auto s = MakeScale(sctXB, 0, 100, 60, 40);
  s->SetFrameStyle(fsLowered);
  // The background is chosen to differ from the line that is read: white under the grey shadow
  // here, black under the white highlight below. Otherwise a missing line could pass.
  s->SetColorBackGnd(clWhite);
  auto bwg = Draw(*s);
  s->SetColorScheme(csSystem);
  auto sys = Draw(*s);
  // a lowered frame starts with the shadow line at the top left and ends with
  // the highlight line at the bottom right
  EXPECT_EQ(bwg->GetPixel(0, 0), 0x808080u);
  EXPECT_EQ(sys->GetPixel(0, 0), ColorToRGB(clBtnShadow));
  s->SetColorBackGnd(clBlack);
  s->SetColorScheme(csBWG);
  EXPECT_EQ(Draw(*s)->GetPixel(59, 39), 0xFFFFFFu);
}

// ---- repainting ---------------------------------------------------------------------------

TEST(ScaleModel, SettersRepaintByTheRule) {
  auto s = MakeScale(sctXB, 0, 100, 200, 50);
  s->SetSuppressPaint(false);
  using Setter = void (*)(TScale&);
  struct Case {
    const char* name;
    Setter set;
    int64_t paints;
  };
  // The rows run in order on one scale, so each starts from the state the previous one left; the
  // last one needs the suppression that the row before it switched on. Range, caption and margins
  // repaint even when nothing changes, while short ticks, colours, scale type and scheme compare
  // first.
  const Case cases[] = {
      {"range", [](TScale& x) { x.SetRange(0, 100); }, 1},
      {"same caption", [](TScale& x) { x.SetCaption(x.Caption()); }, 1},
      {"same margin", [](TScale& x) { x.SetMarginLeft(x.MarginLeft()); }, 1},
      {"same short ticks", [](TScale& x) { x.SetShortTicks(x.ShortTicks()); }, 0},
      {"same colour", [](TScale& x) { x.SetColorScale(x.ColorScale()); }, 0},
      {"same scale type", [](TScale& x) { x.SetScaleType(x.ScaleType()); }, 0},
      {"same scheme", [](TScale& x) { x.SetColorScheme(x.ColorScheme()); }, 0},
      {"other frame", [](TScale& x) { x.SetFrameStyle(fsRaised); }, 1},
      {"min ticks", [](TScale& x) { x.SetMinTicks(5); }, 1},
      {"date format change", [](TScale& x) { x.DateFormat().SetTimeFormat(tfAMPM); }, 1},
      {"mouse action", [](TScale& x) { x.SetMouseAction(maPan); }, 0},
      {"suppress on", [](TScale& x) { x.SetSuppressPaint(true); }, 0},
      {"suppress off", [](TScale& x) { x.SetSuppressPaint(false); }, 1},
  };
  for (const Case& c : cases) {
    TCounted n(*s);
    c.set(*s);
    EXPECT_EQ(n.NewPaints(), c.paints) << c.name;
    // An opaque scale paints directly from the setter, so nothing is left to a later invalidation.
    EXPECT_EQ(n.NewInvalidates(), 0) << c.name;
  }
  // A transparent stand-alone scale is only invalidated; a transparent helper paints.
  s->SetTransparent(true);
  {
    TCounted n(*s);
    s->SetCaption("x");
    EXPECT_EQ(n.NewPaints(), 0);
    EXPECT_EQ(n.NewInvalidates(), 1);
  }
  s->SetIsHelperComponent(true);
  {
    TCounted n(*s);
    s->SetCaption("y");
    EXPECT_EQ(n.NewPaints(), 1);
    EXPECT_EQ(n.NewInvalidates(), 0);
  }
}

TEST(ScaleModel, SuppressedScalesDrawNothingUntilForced) {
  auto s = MakeScale(sctXB, 0, 100, 200, 50);
  TBitmap b(200, 50);
  s->UseForeignCanvas(&b.Canvas(), 0, 0);
  // An ordinary Paint respects the suppression, so the bitmap keeps its initial white.
  s->Paint();
  EXPECT_EQ(b.GetPixel(100, 25), clWhite);
  s->ForcePaint();
  EXPECT_EQ(b.GetPixel(100, 25), ColorToRGB(clBtnFace));
  // ForcePaint goes past the suppression for one call and leaves the flag set.
  EXPECT_TRUE(s->SuppressPaint());
  // an invisible helper never paints, not even when forced
  b.Canvas().FillRect(Rect(0, 0, 200, 50));
  s->SetIsHelperComponent(true);
  s->SetVisible(false);
  s->ForcePaint();
  EXPECT_EQ(b.GetPixel(100, 25), clWhite);
}

TEST(ScaleModel, TheWindowClearsSuppressPaintAndTheFormShowsTheScale) {
  TAppGuard app;
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 100);
  auto* s = new TScale(&form);
  s->SetParent(&form);
  s->SetBounds(10, 10, 200, 60);
  // Having a parent and bounds is not enough to release painting. That takes showing the form and
  // handling its messages.
  EXPECT_TRUE(s->SuppressPaint());
  form.Show();
  Application().ProcessMessages();
  EXPECT_FALSE(s->SuppressPaint());
  TBitmap shot;
  form.PaintTo(shot);
  // Positions in the shot are those of the form, so the scale's own origin of 10, 10 is added to
  // each.
  EXPECT_EQ(shot.GetPixel(10 + 100, 10 + 20), ColorToRGB(clBtnFace));
  EXPECT_EQ(shot.GetPixel(10 + 20, 10 + 60 - 20 - 1), clBlack);  // the base line starts at the left margin
}

TEST(ScaleModel, DateFormatSetterKeepsTheScalesOwnHandler) {
  auto s = MakeScale(sctXB, 0, 100);
  s->SetSuppressPaint(false);
  TDTLabel other;
  int otherChanges = 0;
  other.OnChange = [&](TObject*) { ++otherChanges; };
  other.SetDateSeparator('/');
  // The separator change above may already have called the handler of the other object, so the
  // count restarts before the part that matters.
  otherChanges = 0;
  s->SetDateFormat(other);
  EXPECT_EQ(s->DateFormat().DateSeparator(), '/');
  // The format's values were copied but not its handler. A later change must therefore reach the
  // scale and repaint it once, and must not reach the object the values came from.
  TCounted n(*s);
  s->DateFormat().SetYearLength(ylYY);
  EXPECT_EQ(n.NewPaints(), 1);
  EXPECT_EQ(otherChanges, 0);
}

TEST(ScaleModel, TickPositionsOutsideTheRecordReadZero) {
  auto s = MakeScale(sctXB, 0, 10);
  // The tick record is filled by drawing; without this call there would be nothing to read.
  Draw(*s);
  ASSERT_EQ(s->NumTicks(), 21);
  // Ticks are numbered from 1, and 21 of them in steps of 0.5 cover 0..10. Index 0 lies outside
  // the record, yet its 0 looks just like the position of the first tick, so callers should check
  // the index against NumTicks.
  EXPECT_EQ(s->TickPos(0), 0);
  EXPECT_EQ(s->TickPos(2), 0.5);
  EXPECT_EQ(s->TickPos(21), 10);
  EXPECT_EQ(s->TickPos(22), 0);
  EXPECT_EQ(s->TickPos(-3), 0);
}

// ---- copying ------------------------------------------------------------------------------

TEST(ScaleModel, AssignCopiesSettingsButNotTheMouseOrTheForeignCanvas) {
  auto src = MakeScale(sctYL, -5, 5, 120, 300);
  src->SetIsHelperComponent(true);
  src->SetTransparent(true);
  src->SetMinTicks(7);
  src->SetCaption("mV");
  src->SetScaleInscript("&V");
  src->SetMouseAction(maZoom);
  src->DateFormat().SetDateOrder(doMMDDYY);
  TBitmap b(120, 300);
  src->UseForeignCanvas(&b.Canvas(), 3, 4);
  int tickEvents = 0;
  src->OnScaleTickDrawn = [&](TObject*, TCanvas&, TScaleType, double, int32_t, int32_t) { ++tickEvents; };
  src->OnZoomPan = [](TObject*) {};
  // Fills the tick record of the source, which the copy is expected to take over without painting
  // itself.
  src->ForcePaint();
  ASSERT_GT(src->NumTicks(), 0);

  auto dst = MakeScale(sctXB, 0, 1, 400, 60);
  // Set to the opposite of the source's state, so that the check below shows the flag was copied.
  dst->SetSuppressPaint(false);
  dst->Assign(src.get());
  EXPECT_TRUE(dst->IsHelperComponent());
  EXPECT_TRUE(dst->SuppressPaint());
  EXPECT_TRUE(dst->Transparent());
  EXPECT_EQ(dst->ScaleType(), sctYL);
  EXPECT_EQ(dst->RangeLow(), -5);
  EXPECT_EQ(dst->RangeHigh(), 5);
  EXPECT_EQ(dst->MinTicks(), 7);
  EXPECT_EQ(dst->Caption(), "mV");
  EXPECT_EQ(dst->ScaleInscript(), "&V");
  // The position on the foreign canvas is copied although the canvas itself is not.
  EXPECT_EQ(dst->ForeignCanvasPosX(), 3);
  EXPECT_EQ(dst->ForeignCanvasPosY(), 4);
  EXPECT_EQ(dst->DateFormat().DateOrder(), doMMDDYY);
  EXPECT_EQ(dst->NumTicks(), src->NumTicks());
  EXPECT_EQ(dst->TickPos(1), src->TickPos(1));
  EXPECT_EQ(dst->R2M(0), src->R2M(0));  // the transform comes along as it is
  EXPECT_EQ(dst->MouseAction(), maNone);
  EXPECT_FALSE(dst->OnZoomPan);
  EXPECT_TRUE(dst->OnScaleTickDrawn);
  // The copy paints on its own surface, not on the source's canvas, and its
  // date format still repaints the copy only.
  TBitmap before;
  // A snapshot of the source's bitmap, taken before the copy paints, to compare with at the end.
  before.CopyFrom(b);
  const int64_t srcPaints = src->PaintCount(), dstPaints = dst->PaintCount();
  dst->DateFormat().SetDateSeparator('.');
  // The copy is now a transparent helper, so the change leads to a direct paint and not to an
  // invalidation. The paint is counted although the copy is suppressed as well.
  EXPECT_EQ(dst->PaintCount(), dstPaints + 1);
  EXPECT_EQ(src->PaintCount(), srcPaints);
  dst->ForcePaint();
  EXPECT_TRUE(std::equal(b.Bits(), b.Bits() + 120 * 300, before.Bits()));
}

TEST(ScaleModel, AssignFromOtherClassesFails) {
  TScale s(nullptr);
  TDTLabel f;
  // A date format is persistent too, but not a scale, so the mismatch is reported as an exception
  // rather than ignored.
  EXPECT_THROW(s.Assign(&f), EConvertError);
  TScale t(nullptr);
  t.SetRange(1, 2);
  s.Assign(&t);  // through TPersistent and AssignTo alike
  EXPECT_EQ(s.RangeHigh(), 2);
}

// ---- Rescale ------------------------------------------------------------------------------

TEST(ScaleRescale, DragRangesOfTheActions) {
  struct Case {
    const char* name;
    int x, y, ax, ay;
    TMouseActMode action;
    TScaleType type;
    bool log;
    double lo, hi;  // anchor range = current range
    double newLo, newHigh;
  };
  // 400 x 400 pixels, margins 20: the run is 360 pixels long, its middle at 200.
  const Case cases[] = {
      {"pan right", 236, 50, 200, 50, maPan, sctXB, false, 0, 100, -10, 90},
      {"pan left", 164, 50, 200, 50, maPan, sctXT, false, 0, 100, 10, 110},
      {"pan down", 50, 236, 50, 200, maPan, sctYL, false, 0, 100, 10, 110},
      {"pan up", 50, 164, 50, 200, maPan, sctYR, false, 0, 100, -10, 90},
      {"log pan half a run", 20, 50, 200, 50, maPan, sctXB, true, 1, 100, 10, 1000},
      {"log pan down", 50, 380, 50, 200, maPan, sctYL, true, 1, 100, 10, 1000},
      {"zoom drag left", 100, 50, 200, 50, maZoomDrag, sctXB, false, 0, 100, -12.5, 112.5},
      {"zoom drag right", 300, 50, 200, 50, maZoomDrag, sctXB, false, 0, 100, 12.5, 87.5},
      {"zoom drag down", 50, 300, 50, 200, maZoomDrag, sctYL, false, 0, 100, -12.5, 112.5},
      {"log zoom drag", 0, 50, 400, 50, maZoomDrag, sctXB, true, 1, 100, 0.1, 1000},
      // the value under the anchor follows the pointer, the other end stays
      {"zoom high half", 110, 50, 290, 50, maZoom, sctXB, false, 0, 100, 0, 300},
      {"zoom middle pixel", 110, 50, 200, 50, maZoom, sctXB, false, 0, 100, 0, 200},
      {"zoom low half", 290, 50, 110, 50, maZoom, sctXB, false, 0, 100, -200, 100},
      {"zoom beyond the fixed end", 10, 50, 200, 50, maZoom, sctXB, false, 0, 100, 0, -1800},
      {"zoom vertical low half", 50, 110, 50, 290, maZoom, sctYL, false, 0, 100, -200, 100},
      {"zoom vertical high half", 50, 290, 50, 110, maZoom, sctYL, false, 0, 100, 0, 300},
      {"log zoom high half", 20, 50, 380, 50, maZoom, sctXB, true, 1, 100, 1, 1000},
      {"log zoom low half", 380, 50, 20, 50, maZoom, sctXB, true, 1, 100, 0.1, 100},
  };
  for (const Case& c : cases) {
    // No row expects a 7, so an output that was not written fails the comparison.
    double lo = 7, hi = 7;
    ASSERT_TRUE(Rescale(c.x, c.y, c.ax, c.ay, 400, 400, 20, 20, 20, 20, c.lo, c.hi, c.action, c.type, c.log, c.lo,
                        c.hi, lo, hi))
        << c.name;
    // The relative part scales with the expected end; the small absolute part covers rows where
    // that end is 0.
    EXPECT_NEAR(lo, c.newLo, 1e-9 * std::fabs(c.newLo) + 1e-12) << c.name;
    EXPECT_NEAR(hi, c.newHigh, 1e-9 * std::fabs(c.newHigh) + 1e-12) << c.name;
  }
}

TEST(ScaleRescale, PanUsesTheCurrentWidthAndTheAnchorRange) {
  double lo = 0, hi = 0;
  // the anchor range 0..100 moves by 36 pixels of the current range 0..50
  ASSERT_TRUE(Rescale(236, 0, 200, 0, 400, 400, 20, 20, 20, 20, 0, 100, maPan, sctXB, false, 0, 50, lo, hi));
  // The shift is 36 / 360 * 50 = 5, applied to the anchor's ends. Taking the width from the anchor
  // range would give 10.
  EXPECT_DOUBLE_EQ(lo, -5);
  EXPECT_DOUBLE_EQ(hi, 95);
}

TEST(ScaleRescale, UndefinedDragsLeaveTheOutputs) {
  struct Case {
    const char* name;
    int x, ax, w, ml, mr;
    TMouseActMode action;
    TScaleType type;
    bool log;
    double lo, hi;
    // True does not promise a new range: the unknown scale type reports success and still leaves
    // both outputs alone. A caller must preset them with the range to keep.
    bool result;
  };
  // Most refusals protect a division or a logarithm: margins that use up all 40 pixels, a control
  // of width 0, a pointer at distance 0 from the fixed end at pixel 20, or a range that is not
  // positive. In the last row the width of 2.7e308 exceeds a double.
  const Case cases[] = {
      {"no action", 236, 200, 400, 20, 20, maNone, sctXB, false, 0, 100, false},
      {"rotation", 236, 200, 400, 20, 20, maRotate, sctXB, false, 0, 100, false},
      {"unknown scale type", 236, 200, 400, 20, 20, maPan, static_cast<TScaleType>(9), false, 0, 100, true},
      {"no run to pan", 236, 200, 40, 20, 20, maPan, sctXB, false, 0, 100, false},
      {"no control to zoom", 236, 200, 0, 0, 0, maZoomDrag, sctXB, false, 0, 100, false},
      {"pointer on the fixed end", 20, 300, 400, 20, 20, maZoom, sctXB, false, 0, 100, false},
      {"log range through zero", 236, 200, 400, 20, 20, maPan, sctXB, true, 0, 100, false},
      {"log range below zero", 236, 200, 400, 20, 20, maZoomDrag, sctXB, true, -10, 100, false},
      {"overflowing result", 380, 20, 400, 20, 20, maPan, sctXB, false, -1e308, 1.7e308, false},
  };
  for (const Case& c : cases) {
    double lo = 7, hi = 8;
    EXPECT_EQ(Rescale(c.x, 50, c.ax, 50, c.w, 400, c.ml, c.mr, 20, 20, c.lo, c.hi, c.action, c.type, c.log, c.lo,
                      c.hi, lo, hi),
              c.result)
        << c.name;
    EXPECT_EQ(lo, 7) << c.name;
    EXPECT_EQ(hi, 8) << c.name;
  }
}

// ---- mouse --------------------------------------------------------------------------------

namespace {

struct TMouseRig {
  // Declared before the form, so the application is set up first and taken down last.
  TAppGuard App;
  TForm Form{nullptr};
  TScale* S;
  int ZoomPans = 0;
  TMouseRig() {
    Form.SetBounds(0, 0, 400, 400);
    S = new TScale(&Form);
    S->SetParent(&Form);
    S->SetBounds(0, 0, 400, 400);
    // The handler keeps a pointer to this rig, so the rig must stay where it was built and must
    // not be copied.
    S->OnZoomPan = [this](TObject*) { ++ZoomPans; };
    Form.Show();
    // Handles what showing the form has queued, so that the tests start with a scale that is ready
    // to paint.
    Application().ProcessMessages();
  }
  void Send(const TMessage& m) { Application().Dispatch(m); }
  void Down(int x, int y) { Send(TMessage::MouseDown(S, mbLeft, {}, x, y)); }
  void Move(int x, int y) { Send(TMessage::MouseMove(S, {}, x, y)); }
  void Up(int x, int y) { Send(TMessage::MouseUp(S, mbLeft, {}, x, y)); }
};

}  // namespace

TEST(ScaleMouse, ALeftDragPansTheRange) {
  TMouseRig r;
  r.S->SetMouseAction(maPan);
  r.Move(150, 50);  // no button: nothing
  r.Down(150, 50);
  // Panning is measured from 160 and not from the press at 150: the move to 196 covers 36 pixels,
  // a tenth of the 360 pixel run, and so shifts the range by 10.
  r.Move(160, 50);  // the first counting move takes the anchor
  EXPECT_EQ(r.ZoomPans, 0);
  r.Move(196, 50);
  EXPECT_DOUBLE_EQ(r.S->RangeLow(), -10);
  EXPECT_DOUBLE_EQ(r.S->RangeHigh(), 90);
  EXPECT_EQ(r.ZoomPans, 1);
  // moves outside the run do not count and keep the drag
  r.Move(10, 50);
  r.Move(300, 0);
  EXPECT_EQ(r.ZoomPans, 1);
  r.Move(232, 50);  // another 36 pixels of the new range
  EXPECT_DOUBLE_EQ(r.S->RangeLow(), -20);
  EXPECT_EQ(r.ZoomPans, 2);
  r.Up(232, 50);
  // a new drag takes a new anchor
  r.Down(232, 50);
  // The pointer stays where it was pressed, but the move is still needed: it takes the anchor.
  // Without it the next move would do so and the range would not shift.
  r.Move(232, 50);
  r.Move(268, 50);
  EXPECT_DOUBLE_EQ(r.S->RangeLow(), -30);
  r.Up(268, 50);
}

// A drag belongs to the control where the left button went down: moves
// with the button held after a press elsewhere (beside the scale, outside
// the window) leave the range.
TEST(ScaleMouse, NoDragFromAPressElsewhere) {
  TMouseRig r;
  r.S->SetMouseAction(maPan);
  // The moves report the left button as held, yet no press was sent to the scale. The button state
  // alone must not start a drag.
  for (int x : {150, 160, 196}) r.Send(TMessage::MouseMove(r.S, {ssLeft}, x, 50));
  r.Send(TMessage::MouseUp(r.S, mbLeft, {}, 196, 50));
  EXPECT_EQ(r.S->RangeLow(), 0);
  EXPECT_EQ(r.ZoomPans, 0);
}

TEST(ScaleMouse, APanRepaintsOnceAndOnlyWithTheNewRange) {
  TMouseRig r;
  r.S->SetMouseAction(maPan);
  std::vector<double> paintedLows;
  // Attached after the form has been shown, so the initial paints are not in the list. The handler
  // notes the range at the moment of painting, which reveals a paint made before both ends were
  // updated.
  r.S->OnBeforeScaleRendered = [&](TObject*, TCanvas&) { paintedLows.push_back(r.S->RangeLow()); };
  r.Down(200, 50);
  r.Move(200, 50);
  r.Move(236, 50);
  // A single entry also shows that the press and the move that takes the anchor do not repaint.
  EXPECT_EQ(paintedLows, (std::vector<double>{-10}));
}

TEST(ScaleMouse, OtherActionsChangeNothing) {
  for (TMouseActMode a : {maNone, maZoomWind, maRubberBand, maDragLabel}) {
    // A new form and scale for each action, so no drag or range carries over to the next.
    TMouseRig r;
    r.S->SetMouseAction(a);
    r.Down(200, 50);
    r.Move(200, 50);
    r.Move(250, 80);
    EXPECT_EQ(r.S->RangeLow(), 0);
    EXPECT_EQ(r.S->RangeHigh(), 100);
    EXPECT_EQ(r.ZoomPans, 0);
  }
}

TEST(ScaleMouse, DoubleClickTogglesPanAndZoom) {
  TMouseRig r;
  // Only plain panning and zooming swap; the other two actions listed must survive a double click.
  const std::pair<TMouseActMode, TMouseActMode> cases[] = {
      {maPan, maZoom}, {maZoom, maPan}, {maZoomDrag, maZoomDrag}, {maNone, maNone}};
  for (auto [before, after] : cases) {
    r.S->SetMouseAction(before);
    // The double click is queued rather than delivered at once, so the messages have to be
    // processed before the action is read.
    Application().PostDoubleClick(r.S, 100, 100);
    Application().ProcessMessages();
    EXPECT_EQ(r.S->MouseAction(), after) << before;
  }
}
