// The renderer's fast paths: long curves drawn from compact copies of their
// points once a chart is painted twice unchanged, and world marks drawn with
// the mapping and ranges taken per list.  Every pass must make the very calls
// and pixels the item-by-item path makes, whatever changed in between.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "qel/charts/Qel_rchart.h"
#include "qel/platform/CanvasRecorder.h"
#include "qel/platform/Cpu.h"
#include "qel/platform/tests/AppGuard.h"

using namespace qel;
using enum TrcItem;

namespace {

// The drawing calls, attribute changes and pixels of one pass.
struct TPass {
  std::vector<TCanvasRecord> Records;
  std::vector<TColor> Pixels;
};

TPass RenderPass(TCustomRChart& c, int32_t ox = 0, int32_t oy = 0, bool mono = false) {
  TBitmap b(260, 180);
  TPass p;
  {
    TCanvasRecorder rec(b.Canvas());
    c.ConstructDataBmpCanvas(b.Canvas(), ox, oy, mono, 0);
    p.Records = rec.Records();
  }
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) p.Pixels.push_back(b.GetPixel(x, y));
  return p;
}

// The pass of the item-by-item path: a handler of OnBeforeRenderChartItem
// takes every item through it.
TPass ReferencePass(TCustomRChart& c, int32_t ox = 0, int32_t oy = 0, bool mono = false) {
  c.OnBeforeRenderChartItem = [](TObject*, TrcChartItem&, int32_t, bool) {};
  TPass p = RenderPass(c, ox, oy, mono);
  c.OnBeforeRenderChartItem = nullptr;
  return p;
}

void ExpectSamePass(const TPass& want, const TPass& got, const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_EQ(want.Records.size(), got.Records.size());
  for (size_t i = 0; i < want.Records.size(); ++i) {
    const TCanvasRecord &a = want.Records[i], &b = got.Records[i];
    ASSERT_EQ(a.Kind, b.Kind) << "record " << i;
    ASSERT_EQ(a.Op, b.Op) << "record " << i;
    ASSERT_EQ(a.Points, b.Points) << "record " << i;
    ASSERT_EQ(a.Value, b.Value) << "record " << i;
    ASSERT_EQ(a.PenColor, b.PenColor) << "record " << i;
    ASSERT_EQ(a.PenStyle, b.PenStyle) << "record " << i;
    ASSERT_EQ(a.PenWidth, b.PenWidth) << "record " << i;
  }
  EXPECT_EQ(want.Pixels, got.Pixels);
}

// The first pass goes the item path and notes the items, the second takes the
// copies and maps them, the third reuses the positions: all alike.
void ExpectPassesLikeItemPath(TCustomRChart& c, const std::string& what, int32_t ox = 0, int32_t oy = 0,
                              bool mono = false) {
  const TPass want = ReferencePass(c, ox, oy, mono);
  for (int pass = 1; pass <= 3; ++pass) ExpectSamePass(want, RenderPass(c, ox, oy, mono), what + ", pass " + std::to_string(pass));
}

// A chart of long and short runs that differ in every attribute that splits
// a run, with far-away, NaN and half-pixel points, marks partly outside the
// range and a text between them, and a second layer.
std::unique_ptr<TCustomRChart> RunsChart() {
  auto c = std::make_unique<TCustomRChart>(nullptr);
  c->SetBounds(0, 0, 320, 240);
  c->Scale1X().SetRangeLow(0);
  c->Scale1X().SetRangeHigh(1000);
  c->Scale1Y().SetRangeLow(-1.5);
  c->Scale1Y().SetRangeHigh(1.5);
  c->Scale2X().SetRangeLow(-10);
  c->Scale2X().SetRangeHigh(10);
  c->Scale2Y().SetRangeLow(0);
  c->Scale2Y().SetRangeHigh(100);
  c->AdjustScaling();
  c->SetDataColor(clBlue);
  c->MoveTo(0.0, 0.0);
  for (int i = 1; i < 3000; ++i) c->DrawTo(i / 3.0, std::sin(i * 0.01));
  c->DrawTo(1e300, 0.5);  // far away inside a run
  c->DrawTo(std::numeric_limits<double>::quiet_NaN(), 0.5);
  for (int i = 0; i < 500; ++i) c->DrawTo(1000 - i, 0.25 + (i % 7) * 1e-3);
  c->SetDataColor(clRed);  // a new run
  for (int i = 0; i < 700; ++i) c->DrawTo(500 + i * 0.25, std::cos(i * 0.03));
  for (int i = 0; i < 300; ++i) c->MarkAt(i * 3.5, 1.6 * std::sin(i * 0.2), static_cast<uint8_t>(3 + i % 3));
  c->Text(100.0, 1.0, 10, std::string("between"));
  c->SetLineWidth(2);
  for (int i = 0; i < 300; ++i) c->DrawTo(i * 3.0, -1.0 + i * 1e-3);
  c->SetLineWidth(1);
  c->SetPenStyle(psDash);
  for (int i = 0; i < 200; ++i) c->DrawTo(i * 5.0, 0.75);
  c->SetPenStyle(psSolid);
  c->SetClassDefault(7);
  for (int i = 0; i < 400; ++i) c->DrawTo(i * 2.5, -0.5 + (i % 3) * 0.1);
  c->SetClassDefault(0);
  c->SetActiveLayer(2);
  c->MoveTo(-10.0, 0.0);
  // pixel centres and halves: x = -10 + i * 0.0125 lands on quarter pixels
  for (int i = 1; i < 1600; ++i) c->DrawTo(-10 + i * 0.0125, 50 + (i % 40) * 0.5);
  c->SetActiveLayer(1);
  return c;
}

// World units of plot pixels (plot image 211 x 141): x = k / 2 lands on
// pixel halves, which the double mapping leaves to the exact one.
std::unique_ptr<TCustomRChart> HalvesChart() {
  auto c = std::make_unique<TCustomRChart>(nullptr);
  c->Scale1X().SetRangeLow(0);
  c->Scale1X().SetRangeHigh(210);
  c->Scale1Y().SetRangeLow(0);
  c->Scale1Y().SetRangeHigh(140);
  c->AdjustScaling();
  c->MoveTo(0.0, 0.0);
  for (int i = 1; i < 5000; ++i) c->DrawTo((i % 421) * 0.5, (i % 281) * 0.5);
  return c;
}

}  // namespace

TEST(RChartFastPaths, RepeatedPassesMakeTheCallsAndPixelsOfTheItemPath) {
  TAppGuard app;
  for (const bool portable : {false, true}) {
    std::unique_ptr<TForcePortableKernels> force;
    if (portable) force = std::make_unique<TForcePortableKernels>();
    for (auto make : {RunsChart, HalvesChart}) {
      auto c = make();
      ExpectPassesLikeItemPath(*c, "portable " + std::to_string(portable));
    }
  }
}

// Each change is made after the copies exist (two passes); the next passes
// must follow it.  Marks join the curves there, so their runs change too.
TEST(RChartFastPaths, EveryChangeOfItemsOrMappingIsFollowed) {
  TAppGuard app;
  const std::vector<std::pair<std::string, std::function<void(TCustomRChart&)>>> changes = {
      {"item replaced",
       [](TCustomRChart& c) {
         TrcChartItem it = c.DataContainer(1000);
         it.y = 1.4;
         c.SetDataContainer(1000, it);
       }},
      {"item params", [](TCustomRChart& c) {
         TrcChartItem it = c.DataContainer(2000);
         it.Color = clGreen;
         c.SetItemParams(2000, it);
       }},
      {"scaled", [](TCustomRChart& c) { c.ScaleAllItems(0.5, 10, 0.8, 0.1); }},
      {"colour of a class", [](TCustomRChart& c) { c.NewColorOfClassItems(clFuchsia, 7); }},
      {"removed", [](TCustomRChart& c) { c.RemoveItem(10); }},
      {"appended", [](TCustomRChart& c) { c.DrawTo(10.0, 1.0); }},
      {"class hidden", [](TCustomRChart& c) { c.SetClassVisible(7, false); }},
      {"layer hidden", [](TCustomRChart& c) { c.SetLayerVisible(2, false); }},
      {"range", [](TCustomRChart& c) {
         c.Scale1Y().SetRangeHigh(3);
         c.AdjustScaling();
       }},
      {"logarithmic", [](TCustomRChart& c) {
         c.Scale2Y().SetLogarithmic(true);
         c.AdjustScaling();
       }},
      {"logarithmic and back", [](TCustomRChart& c) {
         c.Scale2Y().SetRangeLow(1);  // a range a logarithmic axis keeps
         c.AdjustScaling();
         RenderPass(c);  // positions under the linear mapping
         c.Scale2Y().SetLogarithmic(true);
         c.AdjustScaling();
         RenderPass(c);
         c.Scale2Y().SetLogarithmic(false);
         c.AdjustScaling();
       }},
      {"emptied and drawn anew", [](TCustomRChart& c) {
         c.ClearGraf();
         c.MoveTo(0.0, 0.0);
         for (int i = 1; i < 5000; ++i) c.DrawTo(i * 0.2, std::sin(i * 0.02));
       }},
  };
  for (const auto& [name, change] : changes) {
    auto c = RunsChart();
    RenderPass(*c);
    RenderPass(*c);
    change(*c);
    ExpectPassesLikeItemPath(*c, name);
  }
}

TEST(RChartFastPaths, OffsetsMonochromeAndACopiedChart) {
  TAppGuard app;
  auto c = RunsChart();
  for (int k = 0; k < 3; ++k) RenderPass(*c);
  ExpectPassesLikeItemPath(*c, "offsets", 17, -5);
  ExpectPassesLikeItemPath(*c, "monochrome", 0, 0, true);
  // a chart given the items of another after its own copies were made
  auto d = std::make_unique<TCustomRChart>(nullptr);
  d->SetBounds(0, 0, 320, 240);
  d->Scale1X().SetRangeLow(0);
  d->Scale1X().SetRangeHigh(1000);
  d->MoveTo(0.0, 0.0);
  for (int i = 1; i < 5000; ++i) d->DrawTo(i * 0.2, 0.0);
  RenderPass(*d);
  RenderPass(*d);
  d->Assign(c.get());
  d->SetBounds(0, 0, 320, 240);
  ExpectPassesLikeItemPath(*d, "assigned");
}

TEST(RChartFastPaths, WorldMarksMakeTheCallsAndPixelsOfTheItemPath) {
  TAppGuard app;
  auto c = RunsChart();
  c->SetDataColor(clGreen);
  // the range ends, just outside them, NaN, a reversed second layer
  for (const double x : {0.0, 1000.0, -1e-9, 1000.000001, std::numeric_limits<double>::quiet_NaN()})
    for (const double y : {-1.5, 1.5, 1.6}) c->MarkAt(x, y, 3);
  for (int i = 0; i < 400; ++i) c->MarkAt(std::fmod(i * 7.31, 1000.0), std::sin(i * 0.37), static_cast<uint8_t>(i % 52));
  c->MarkAt(500.0, 0.0, uint8_t{65});  // a character mark: sets the font colour
  c->SetDataColor(clRed);
  c->Text(500.0, 0.5, 10, std::string("red"));  // in the colour of the text before
  c->SetDataColor(clGreen);
  c->SetLineWidth(3);
  c->MarkAt(400.0, 0.2, 24);
  c->SetLineWidth(1);
  c->SetActiveLayer(2);
  for (int i = 0; i < 50; ++i) c->MarkAt(-10 + i * 0.4, i * 2.0, 16);
  c->SetActiveLayer(1);
  c->SetAnnoMode(true);
  c->MarkAt(20, 30, 3);  // screen marks go the item path
  c->SetAnnoMode(false);
  ExpectPassesLikeItemPath(*c, "plain");
  ExpectPassesLikeItemPath(*c, "monochrome", 0, 0, true);
  c->Scale2X().SetRangeLow(10);
  c->Scale2X().SetRangeHigh(-10);
  c->AdjustScaling();
  ExpectPassesLikeItemPath(*c, "reversed range");
  c->Scale1Y().SetRangeHigh(0.5);  // a run partly outside the range
  c->AdjustScaling();
  ExpectPassesLikeItemPath(*c, "narrower range");
  c->SetAvoidDuplicateMarks(true);
  c->SetMinDupMarkDist(3);
  for (int i = 0; i < 300; ++i) c->MarkAt(300 + (i % 17) * 0.5, 0.01 * (i % 5), static_cast<uint8_t>(3 + i % 2));
  ExpectPassesLikeItemPath(*c, "duplicates");
}

// The copies belong to the item store: a change made through another chart
// of a sharing group, or a switch to another store, is followed.
TEST(RChartFastPaths, ChangesThroughASharingGroupAreFollowed) {
  TAppGuard app;
  auto owner = RunsChart();
  auto user = RunsChart();
  user->SetUseDataOf(owner.get());
  RenderPass(*owner);
  RenderPass(*owner);
  TrcChartItem it = user->DataContainer(1000);
  it.y = -1.4;
  user->SetItemParams(1000, it);
  ExpectPassesLikeItemPath(*owner, "changed by a user");
  RenderPass(*user);
  RenderPass(*user);
  user->SetUseDataOf(nullptr);  // a private copy of the same items
  user->ScaleAllItems(1, 0, 0.5, 0);
  ExpectPassesLikeItemPath(*user, "after leaving");
  ExpectPassesLikeItemPath(*owner, "the owner after the user left");
}
