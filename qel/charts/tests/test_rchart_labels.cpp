// Text labels, showing appended items and the item searches.
#include <gtest/gtest.h>

#include <memory>

#include "qel/charts/Qel_rchart.h"
#include "qel/platform/Forms.h"
#include "qel/platform/tests/AppGuard.h"
#include "qel/charts/tests/CountingChart.h"

using namespace qel;
using enum TrcItem;

namespace {

// The chart has no owner, so the returned pointer alone deletes it. Each caller declares its
// TAppGuard first; locals die in reverse order, so the chart is gone before the guard.
std::unique_ptr<TCustomRChart> MakeChart() {
  auto c = std::make_unique<TCustomRChart>(nullptr);
  c->SetName("Chart7");
  c->SetSuppressPaint(false);
  return c;
}

}  // namespace

// AddTextLabel answers the 1-based index of the label it took, or 0 when all 30 are in use.
// Clearing, unlike hiding, frees them, and numbering starts at 1 again.
TEST(RChartLabels, AddUntilFullThenClear) {
  TAppGuard app;
  auto c = MakeChart();
  for (int k = 1; k <= 30; ++k) EXPECT_EQ(c->AddTextLabel(k, k, clRed, "t", 0), k);
  EXPECT_EQ(c->AddTextLabel(0, 0, clRed, "t", 0), 0);
  c->HideAllTextLabels();  // hidden labels stay in use
  EXPECT_FALSE(c->TextLabels(7).Visible());
  EXPECT_EQ(c->AddTextLabel(0, 0, clRed, "t", 0), 0);
  c->ClearAllTextLabels();
  EXPECT_EQ(c->TextLabels(7).Caption(), "t");  // other settings stay
  EXPECT_EQ(c->AddTextLabel(0, 0, clRed, "t", 0), 1);
}

TEST(RChartLabels, DefaultsAndTemplate) {
  TAppGuard app;
  auto c = MakeChart();
  // The two colours differ so that the checks below can tell them apart: the chart colour becomes
  // the label's background, the frame colour its border.
  c->SetChartColor(0x102030);
  c->SetChartFrameColor(0x405060);
  c->SetActiveLayer(2);
  const int a = c->AddTextLabel(1.5, 2.5, clBlue, "first", 0);
  const TTextLabel& L = c->TextLabels(a);
  EXPECT_EQ(L.PosX(), 1.5);
  EXPECT_EQ(L.PosY(), 2.5);
  EXPECT_EQ(L.Layer(), 2);
  EXPECT_EQ(L.AttachToData(), tlamBoth);
  EXPECT_EQ(L.Alignment(), taCenter);
  EXPECT_EQ(L.ShadowDx(), 0);
  EXPECT_EQ(L.ShadowDy(), 0);
  EXPECT_EQ(L.ColorShadow(), 0x808080u);
  EXPECT_EQ(L.ColorBkg(), 0x102030u);
  EXPECT_EQ(L.ColorBorder(), 0x405060u);
  EXPECT_FALSE(L.Transparent());
  EXPECT_EQ(L.Mode(), tlsimple);
  EXPECT_TRUE(L.Visible());
  EXPECT_EQ(L.Font().Color(), clBlue);
  EXPECT_EQ(L.Caption(), "first");

  TTextLabel& T = c->TextLabels(5);
  T.SetAttachToData(tlamXOnly);
  T.SetAlignment(taRightJustify);
  T.SetShadowDx(3);
  T.SetShadowDy(-2);
  T.SetColorShadow(0x111111);
  T.SetColorBkg(0x222222);
  T.SetColorBorder(0x333333);
  T.SetTransparent(true);
  T.SetMode(tlBox);
  T.SetVerticalAlignment(vaTop);
  // Differs from the template's vaTop, so the check after the call shows whether the target kept
  // its own value.
  c->TextLabels(9).SetVerticalAlignment(vaCenter);
  // The first argument names the label to write, the last the label to copy settings from; 0
  // there, as in the first call, means the chart's defaults.
  c->SetTextLabel(9, 0, 0, clGreen, "from template", 5);
  const TTextLabel& N = c->TextLabels(9);
  EXPECT_EQ(N.AttachToData(), tlamXOnly);
  EXPECT_EQ(N.Alignment(), taRightJustify);
  EXPECT_EQ(N.ShadowDx(), 3);
  EXPECT_EQ(N.ShadowDy(), -2);
  EXPECT_EQ(N.ColorShadow(), 0x111111u);
  EXPECT_EQ(N.ColorBkg(), 0x222222u);
  EXPECT_EQ(N.ColorBorder(), 0x333333u);
  EXPECT_TRUE(N.Transparent());
  EXPECT_EQ(N.Mode(), tlBox);
  EXPECT_EQ(N.VerticalAlignment(), vaCenter);  // not taken from the template
  // A template that is off gives tlsimple.
  T.SetMode(tlOff);
  c->SetTextLabel(10, 0, 0, clGreen, "x", 5);
  EXPECT_EQ(c->TextLabels(10).Mode(), tlsimple);
  // Indexes 31 and 0 lie just outside 1..30. SetTextLabel ignores them silently, whereas
  // TextLabels raises; an exception here would fail the test.
  c->SetTextLabel(31, 0, 0, clGreen, "ignored", 0);
  c->SetTextLabel(0, 0, 0, clGreen, "ignored", 0);
}

TEST(RChartLabels, BadIndexRaisesComponentMessage) {
  TAppGuard app;
  auto c = MakeChart();
  for (int ix : {0, 31, -1}) {
    try {
      (void)c->TextLabels(ix);
      // FAIL returns from the whole test, so the remaining indexes are not tried.
      FAIL() << ix;
    } catch (const EQELRChartError& e) {
      EXPECT_EQ(std::string(e.what()), "Component \"Chart7\": invalid index into TextLabel array");
    }
    // Label 1 exists, so the exception can only come from the index written to.
    EXPECT_THROW(c->SetTextLabels(ix, c->TextLabels(1)), EQELRChartError);
  }
  c->TextLabels(2).SetCaption("copied");
  c->SetTextLabels(3, c->TextLabels(2));
  EXPECT_EQ(c->TextLabels(3).Caption(), "copied");
}

TEST(RChartLabels, Searches) {
  TAppGuard app;
  auto c = MakeChart();
  EXPECT_EQ(c->SearchDataItem(0, 0, 0, 255, tkEverything), -1);
  EXPECT_EQ(c->FindUsedLayers(), 0u);
  c->SetActiveLayer(2);
  c->SetDataTag(0x1234);
  c->MarkAt(1, 1, 0);
  c->SetDataTag(0x5678);
  c->MarkAt(2, 2, 0);
  c->Line(0, 0, 1, 1);
  // The layer comes from the items stored, not from the active layer alone: before the first mark
  // the set was empty.
  EXPECT_EQ(c->FindUsedLayers(), TCustomRChart::LayerSet(2));
  EXPECT_EQ(c->SearchDataItem(0, 0, 0, 255, tkEverything), 0);
  // Valid start indexes end at NumItems() - 1; a start past the end or below 0 finds nothing and
  // is not moved into range.
  EXPECT_EQ(c->SearchDataItem(c->NumItems(), 0, 0, 255, tkEverything), -1);
  EXPECT_EQ(c->SearchDataItem(-1, 0, 0, 255, tkEverything), -1);
  // The mask picks the tag bits compared. With 0xFFFF item 0 (0x1234) fails and item 1 matches;
  // with mask 0 any tag matches.
  EXPECT_EQ(c->SearchDataItem(0, 0x5678, 0xFFFF, 255, tkEverything), 1);
  EXPECT_EQ(c->SearchDataItem(0, 0, 0, 255, tkLine), 2);
  // Every item so far is on layer 2, so layer 7 gives -1, while 255 finds items whatever their
  // layer.
  EXPECT_EQ(c->SearchDataItem(0, 0, 0, 7, tkEverything), -1);
  c->SetActiveLayer(1);
  c->MarkAt(5, 5, 0);
  EXPECT_EQ(c->FindUsedLayers(), TCustomRChart::LayerSet(1, 2));
  double mnx, mny, mxx, mxy;
  // Only layer 2 counts, so the mark at (5, 5) on layer 1 does not raise the maximum. The line's
  // start at (0, 0), on the window's corner, does not lower the minimum to 0 either.
  c->FindMinMax(2, 0, 0, 10, 10, mnx, mny, mxx, mxy);
  EXPECT_EQ(mnx, 1);
  EXPECT_EQ(mxx, 2);
  // Annotations
  c->SetAnnoMode(true);
  c->SetDataTag(0x12AB);
  c->MarkAt(1, 1, 0);
  // Annotations are indexed apart from data items, hence 0. Under the mask 0x12AB and 0x1234 both
  // give 0x1200, a match; 0x1334 gives 0x1300 and fails.
  EXPECT_EQ(c->SearchAnnoItem(0, 0x1234, 0xFF00, 255, tkEverything), 0);
  EXPECT_EQ(c->SearchAnnoItem(0, 0x1334, 0xFF00, 255, tkEverything), -1);
}

// ShowGrafNewOnly draws onto the plot image as it stands, so pixels of a removed item remain until
// ShowGraf rebuilds it.
TEST(RChartLabels, ShowGrafNewOnlyKeepsRemovedItems) {
  TAppGuard app;
  auto c = MakeChart();
  c->SetBounds(0, 0, 200, 160);
  c->SetRange(1, 0, 0, 10, 10);
  c->SetDataColor(clRed);
  c->MarkAt(5, 5, 4);
  c->ShowGraf();
  const TBitmap& g = c->PlotBitmap();
  auto redCount = [&] {
    int n = 0;
    for (int y = 0; y < g.Height(); ++y)
      for (int x = 0; x < g.Width(); ++x) n += g.GetPixel(x, y) == clRed;
    return n;
  };
  const int shown = redCount();
  // Stops the test if nothing was drawn, since the later comparisons would then prove nothing.
  ASSERT_GT(shown, 0);
  c->RemoveLastItem();
  c->ShowGrafNewOnly();
  EXPECT_EQ(redCount(), shown);
  c->ShowGraf();
  EXPECT_EQ(redCount(), 0);
  // New items appear without a redraw of the background.
  c->SetDataColor(clBlue);
  c->MarkAt(2, 2, 4);
  c->ShowGrafNewOnly();
  EXPECT_EQ(redCount(), 0);
  int blue = 0;
  for (int y = 0; y < g.Height(); ++y)
    for (int x = 0; x < g.Width(); ++x) blue += g.GetPixel(x, y) == clBlue;
  EXPECT_GT(blue, 0);
}

TEST(RChartLabels, WrittenLabelStaysHookedToTheChart) {
  TAppGuard app;
  auto c = MakeChart();
  c->SetAutoRedraw(false);
  int foreign = 0;
  TTextLabel given;
  given.SetCaption("copied");
  given.SetMode(tlBox);
  // If the write copied this handler too, it would replace the chart's own hook: foreign would
  // count and the chart would not repaint.
  given.OnChange = [&](TObject*) { ++foreign; };
  c->SetTextLabels(4, given);
  EXPECT_EQ(c->TextLabels(4).Caption(), "copied");
  EXPECT_EQ(c->TextLabels(4).Mode(), tlBox);
  c->SetAutoRedraw(true);
  int rendered = 0;
  // Attached only after the label was written, so the count covers just the position change.
  c->OnDataRendered = [&](TObject*, TCanvas&, int32_t, int32_t) { ++rendered; };
  c->TextLabels(4).SetPosX(3);  // reports to the chart, which repaints
  EXPECT_EQ(foreign, 0);
  EXPECT_EQ(rendered, 1);
}

TEST(RChartLabels, HideAndClearRepaintOnceAndShowGrafPaths) {
  TAppGuard app;
  charttest::TCountingChart c(nullptr);
  for (int k = 0; k < 5; ++k) c.AddTextLabel(k, k, clRed, "t", 0);
  struct {
    bool Suppressed;
    int Renders;
  } modes[] = {{false, 1}, {true, 0}};
  for (const auto& m : modes) {
    c.SetSuppressPaint(m.Suppressed);
    c.Renders = 0;
    // Five labels change, yet one render is expected, or none while painting is suppressed.
    c.HideAllTextLabels();
    EXPECT_EQ(c.Renders, m.Renders);
    c.Renders = 0;
    c.ClearAllTextLabels();
    EXPECT_EQ(c.Renders, m.Renders);
    // Neither call may leave the suppress setting changed.
    EXPECT_EQ(c.SuppressPaint(), m.Suppressed);
  }

  // ShowGraf: without AutoRedraw the whole control paints; with it only the
  // plot image is rebuilt and shown, and the crosshairs stay out of it.
  c.SetSuppressPaint(false);
  c.CrossHairSetup(1, clRed, chVert, psSolid, 1);
  c.CrossHairSetPos(1, 0.5, 0.5);
  c.SetAutoRedraw(false);
  c.Paints = 0;
  c.ShowGraf();
  EXPECT_EQ(c.Paints, 1);
  c.SetAutoRedraw(true);
  int rendered = 0;
  c.OnDataRendered = [&](TObject*, TCanvas&, int32_t, int32_t) { ++rendered; };
  c.Paints = 0;
  c.ShowGraf();
  EXPECT_EQ(c.Paints, 0);
  EXPECT_EQ(rendered, 1);
  int32_t px, py;
  c.R2M(1, 0.5, 0.5, px, py);
  // Ten pixels below the crosshair's position lies on its vertical line, away from the centre.
  EXPECT_EQ(c.Canvas().Pixels(px, py + 10), clRed);
  // The plot image starts at the plot area's corner, so control pixels are shifted by the left and
  // top margins.
  EXPECT_NE(c.PlotBitmap().GetPixel(px - c.MarginLeft(), py + 10 - c.MarginTop()), clRed);

  c.SetVisible(false);  // hidden: nothing at all
  rendered = 0;
  c.ShowGraf();
  c.ShowGrafNewOnly();
  // Paints was last reset before the previous ShowGraf and stayed 0, so the sum also covers the
  // hiding itself.
  EXPECT_EQ(c.Paints + rendered, 0);
}
