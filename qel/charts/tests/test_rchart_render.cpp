// The item renderer on a recording canvas: polyline batching, attribute
// caching, duplicate marks, the shapes' geometry and monochrome colours.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>

#include "qel/charts/Qel_rchart.h"
#include "qel/platform/CanvasRecorder.h"
#include "qel/platform/tests/AppGuard.h"

using namespace qel;
using enum TrcItem;

namespace {

// A 280 x 200 chart (plot image 211 x 141) whose world units are plot pixels:
// world (x, y) lands on plot pixel (x, 140 - y).
std::unique_ptr<TCustomRChart> PixelChart() {
  // The default margins leave 280 - 50 - 20 = 210 steps across and 200 - 20 - 40 = 140 down, hence
  // 211 by 141 pixels. Ranges of the same length make one world unit one pixel, with y turned
  // round: world (30, 20) is pixel (30, 120).
  auto c = std::make_unique<TCustomRChart>(nullptr);
  c->Scale1X().SetRangeLow(0);
  c->Scale1X().SetRangeHigh(210);
  c->Scale1Y().SetRangeLow(0);
  c->Scale1Y().SetRangeHigh(140);
  c->AdjustScaling();
  return c;
}

// Renders the items onto a fresh plot-sized bitmap and returns the drawing
// calls made for the items (without the plot frame at the end).
struct TRendered {
  // Has to match the plot size that PixelChart produces; other margins or another chart size would
  // need new numbers here.
  TBitmap Bmp{211, 141};
  std::vector<TCanvasRecord> Records;
  // Setting changes are records too, so the kind is tested before the operation. The matches are
  // returned as copies and stay valid on their own.
  std::vector<TCanvasRecord> Calls(TCanvasOp Op) const {
    std::vector<TCanvasRecord> out;
    for (const auto& r : Records)
      if (r.Kind == TCanvasRecordKind::Call && r.Op == Op) out.push_back(r);
    return out;
  }
  // Counts how often an attribute was really set on the canvas, which is how the tests see whether
  // the renderer skips values already in force.
  int Changes(TCanvasRecordKind k) const {
    int n = 0;
    for (const auto& r : Records) n += r.Kind == k;
    return n;
  }
  // MoveTo leaves no pixels and is not counted, so zero means that nothing was drawn.
  int DrawCalls() const {
    int n = 0;
    for (const auto& r : Records) n += r.Kind == TCanvasRecordKind::Call && r.Op != TCanvasOp::MoveTo;
    return n;
  }
};

std::unique_ptr<TRendered> Render(TCustomRChart& c, bool mono = false) {
  auto out = std::make_unique<TRendered>();
  TCanvas& cv = out->Bmp.Canvas();
  {
    // The recorder lives only in this block, so its records are copied out before the block ends.
    TCanvasRecorder rec(cv);
    c.ConstructDataBmpCanvas(cv, 0, 0, mono, 0);
    out->Records = rec.Records();
  }
  // the frame is the last call
  EXPECT_FALSE(out->Records.empty());
  EXPECT_EQ(out->Records.back().Op, TCanvasOp::Polyline);
  EXPECT_EQ(out->Records.back().Points.size(), 5u);
  // The plot frame is a closed line of five points. Left in the list, it would add one to every
  // polyline count in the tests that use this helper.
  out->Records.pop_back();
  return out;
}

}  // namespace

TEST(RChartRender, LongRunsBecomePolylinesOf200PointsSharingTheirJoints) {
  TAppGuard app;
  auto c = PixelChart();
  c->MoveTo(0.0, 0.0);
  // Points falling on the same pixel are not merged: i = 15 and i = 16 both land on (6, 20), and
  // both are part of the count below.
  for (int i = 1; i <= 450; ++i) c->DrawTo(i * 0.4, 70 + 50 * std::sin(i * 0.1));
  auto r = Render(*c);
  const auto lines = r->Calls(TCanvasOp::Polyline);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].Points.size(), 200u);
  EXPECT_EQ(lines[1].Points.size(), 200u);
  // MoveTo and 450 DrawTo calls give 451 points. The first line takes 200, the second repeats one
  // and adds 199, which leaves 52 plus the repeated joint, 53.
  EXPECT_EQ(lines[2].Points.size(), 53u);
  EXPECT_EQ(lines[0].Points.front(), (TPoint{0, 140}));
  EXPECT_EQ(lines[1].Points.front(), lines[0].Points.back());
  EXPECT_EQ(lines[2].Points.front(), lines[1].Points.back());
  // one pen colour set for the whole run
  EXPECT_EQ(r->Changes(TCanvasRecordKind::PenColor), 2);  // chart colour at the start, then the data colour
}

TEST(RChartRender, AColourChangeDrawsThePendingLineAndContinuesFromItsEnd) {
  TAppGuard app;
  auto c = PixelChart();
  c->SetDataColor(clRed);
  c->MoveTo(0.0, 0.0);
  c->DrawTo(10.0, 10.0);
  c->DrawTo(20.0, 10.0);
  c->SetDataColor(clBlue);
  // The colour belongs to the item, so this segment cannot join the red line. It starts again at
  // that line's last point, world (20, 10) or pixel (20, 130), which leaves no gap.
  c->DrawTo(30.0, 20.0);
  auto r = Render(*c);
  const auto lines = r->Calls(TCanvasOp::Polyline);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].PenColor, clRed);
  EXPECT_EQ(lines[0].Points.size(), 3u);
  EXPECT_EQ(lines[1].PenColor, clBlue);
  ASSERT_EQ(lines[1].Points.size(), 2u);
  EXPECT_EQ(lines[1].Points[0], (TPoint{20, 130}));
  EXPECT_EQ(lines[1].Points[1], (TPoint{30, 120}));
}

TEST(RChartRender, RelativeLinesContinueFromAPendingLineAndTheFirstLineStartsTopLeft) {
  TAppGuard app;
  auto c = PixelChart();
  c->DrawTo(10.0, 130.0);  // no MoveTo: starts at the plot's top left corner
  // Offsets are in pixels with y pointing down: world (10, 130) is pixel (10, 10), and adding (5,
  // 3) gives (15, 13). The current position must be known although the line up to it has not been
  // drawn yet.
  c->DrawToRelPix(5, 3);
  // Moves from (15, 13) to (15, 23) without drawing, which ends the first polyline and begins the
  // second.
  c->MoveToRelPix(0, 10);
  c->DrawToRelPix(-5, 0);
  auto r = Render(*c);
  const auto lines = r->Calls(TCanvasOp::Polyline);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Points, (std::vector<TPoint>{{0, 0}, {10, 10}, {15, 13}}));
  EXPECT_EQ(lines[1].Points, (std::vector<TPoint>{{15, 23}, {10, 23}}));
}

TEST(RChartRender, ChangedWidthOrStyleFlushesAndUnchangedAttributesAreNotSetAgain) {
  TAppGuard app;
  auto c = PixelChart();
  c->MoveTo(0.0, 0.0);
  c->DrawTo(10.0, 10.0);
  c->SetLineWidth(3);
  c->DrawTo(20.0, 10.0);
  c->SetPenStyle(psDash);
  c->DrawTo(30.0, 10.0);
  c->SetLineWidth(1);
  c->SetPenStyle(psSolid);
  // Each Line has its own start and end and shares no joint with the one before, so the five
  // become separate polylines even with equal attributes.
  for (int i = 0; i < 5; ++i) c->Line(0.0, 50.0 + i, 100.0, 50.0 + i);
  auto r = Render(*c);
  const auto lines = r->Calls(TCanvasOp::Polyline);
  ASSERT_EQ(lines.size(), 3u + 5u);
  EXPECT_EQ(lines[0].PenWidth, 1);
  EXPECT_EQ(lines[1].PenWidth, 3);
  EXPECT_EQ(lines[1].Points.front(), (TPoint{10, 130}));
  EXPECT_EQ(lines[2].PenStyle, psDash);
  EXPECT_EQ(lines[3].PenWidth, 1);
  EXPECT_EQ(lines[3].PenStyle, psSolid);
  // 1 -> 3 -> 1 and solid -> dash -> solid; the five lines set nothing
  EXPECT_EQ(r->Changes(TCanvasRecordKind::PenWidth), 2);
  EXPECT_EQ(r->Changes(TCanvasRecordKind::PenStyle), 2);
}

TEST(RChartRender, WorldMarksAtTheRangeEndsAreDrawnAndJustOutsideNot) {
  TAppGuard app;
  // The range test works on world values, not on pixels. 210.0001 would round to the same column
  // as 210, yet its mark is left out, and NaN lies in no range.
  const struct {
    double x, y;
    bool drawn;
  } cases[] = {{210, 140, true}, {0, 0, true}, {210.0001, 70, false}, {-1e-9, 70, false},
               {std::numeric_limits<double>::quiet_NaN(), 70, false}};
  for (const auto& k : cases) {
    auto c = PixelChart();
    c->MarkAt(k.x, k.y, uint8_t{3});
    EXPECT_EQ(Render(*c)->DrawCalls() > 0, k.drawn) << k.x << " " << k.y;
  }
}

TEST(RChartRender, DuplicateMarksWithinTheDistanceAreDrawnOnce) {
  TAppGuard app;
  // A single mark may take several drawing calls, so the expectations are multiples of the count
  // measured for one mark and do not depend on its shape.
  auto count = [](std::initializer_list<std::tuple<double, double, int>> marks, bool avoid) {
    auto c = PixelChart();
    c->SetAvoidDuplicateMarks(avoid);
    for (auto [x, y, m] : marks) c->MarkAt(x, y, static_cast<uint8_t>(m));
    return Render(*c)->DrawCalls();
  };
  const int one = count({{100, 70, 3}}, true);
  ASSERT_GT(one, 0);
  EXPECT_EQ(count({{100, 70, 3}, {101, 70, 3}}, true), one);      // 1 px away: skipped
  // Distance is measured per axis: one pixel across and one up still counts as a distance of 1.
  EXPECT_EQ(count({{100, 70, 3}, {101, 69, 3}}, true), one);      // diagonal neighbour too
  EXPECT_EQ(count({{100, 70, 3}, {102, 70, 3}}, true), 2 * one);  // 2 px: drawn
  EXPECT_EQ(count({{100, 70, 3}, {101, 70, 3}}, false), 2 * one);
  const int other = count({{100, 70, 4}}, true);
  EXPECT_EQ(count({{100, 70, 3}, {100, 70, 4}}, true), one + other);
  // a mark of another number in between frees the cell again
  EXPECT_EQ(count({{100, 70, 3}, {100, 70, 4}, {100, 70, 3}}, true), 2 * one + other);
  // marks at the control's edge and beyond the map take no part and do not fail
  EXPECT_EQ(count({{0, 0, 3}, {0, 0, 3}}, true), one);
}

TEST(RChartRender, MinDupMarkDistIsClampedAndAWiderDistanceHidesMore) {
  TAppGuard app;
  TCustomRChart c(nullptr);
  c.SetMinDupMarkDist(7);
  // The accepted distances run from 1 to 3, and values outside are moved to the nearer end: 7
  // becomes 3 and 0 becomes 1.
  EXPECT_EQ(c.MinDupMarkDist(), 3);
  c.SetMinDupMarkDist(0);
  EXPECT_EQ(c.MinDupMarkDist(), 1);
  auto p = PixelChart();
  p->SetAvoidDuplicateMarks(true);
  p->SetMinDupMarkDist(3);
  p->MarkAt(100.0, 70.0, uint8_t{3});
  p->MarkAt(103.0, 67.0, uint8_t{3});
  // Four pixels from the first mark, so it is drawn, although the second mark is only 1 by 3
  // pixels away. That one was skipped, and a skipped mark does not block its surroundings.
  p->MarkAt(104.0, 70.0, uint8_t{3});
  auto single = PixelChart();
  single->MarkAt(100.0, 70.0, uint8_t{3});
  EXPECT_EQ(Render(*p)->DrawCalls(), 2 * Render(*single)->DrawCalls());
}

TEST(RChartRender, ARectangleOnOnePixelSetsExactlyThatPixel) {
  TAppGuard app;
  auto c = PixelChart();
  c->SetDataColor(clRed);
  c->Rectangle(50.0, 50.0, 50.0, 50.0);
  auto r = Render(*c);
  int changed = 0;
  // Leaves out the outermost rows and columns, where the plot frame also changes pixels.
  for (int y = 1; y < 140; ++y)
    for (int x = 1; x < 210; ++x) changed += r->Bmp.GetPixel(x, y) != clWhite;
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(r->Bmp.GetPixel(50, 90), clRed);
  // a proper rectangle covers both corner pixels (inclusive box)
  auto d = PixelChart();
  d->SetDataColor(clRed);
  d->Rectangle(10.0, 10.0, 20.0, 30.0);
  auto q = Render(*d);
  const auto rects = q->Calls(TCanvasOp::Rectangle);
  ASSERT_EQ(rects.size(), 1u);
  // The canvas call excludes the right and bottom edge, so the larger coordinate on each axis is
  // one higher: the corner pixels (10, 130) and (20, 110) are passed as (10, 131) and (21, 110).
  EXPECT_EQ(rects[0].Points, (std::vector<TPoint>{{10, 131}, {21, 110}}));
  EXPECT_EQ(q->Bmp.GetPixel(10, 130), clRed);
  EXPECT_EQ(q->Bmp.GetPixel(20, 110), clRed);
}

TEST(RChartRender, ATwoLineCentredTextShiftsItsNarrowerLine) {
  TAppGuard app;
  auto c = PixelChart();
  c->SetDataColor(clNavy);
  c->Text(100.0, 70.0, 10, std::string("a wide first line\nnarrow"));
  auto r = Render(*c);
  const auto texts = r->Calls(TCanvasOp::TextOut);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].Text, "a wide first line");
  EXPECT_EQ(texts[1].Text, "narrow");
  EXPECT_EQ(texts[0].FontColor, clNavy);
  // The expected widths are measured with the chart's own font and size on a spare bitmap, so the
  // test holds whichever font is installed.
  TBitmap b(10, 10);
  b.Canvas().Font().Assign(&c->TextFont());
  b.Canvas().Font().SetSize(10);
  const int w0 = b.Canvas().TextWidth(texts[0].Text), w1 = b.Canvas().TextWidth(texts[1].Text);
  // Both lines share one centre. With widths of 80 and 30, for example, the first would start at
  // 60 and the second 25 further right, at 85.
  EXPECT_EQ(texts[1].Points[0].X - texts[0].Points[0].X, (w0 - w1) / 2);
  EXPECT_EQ(texts[0].Points[0].X, 100 - w0 / 2);
  EXPECT_GT(texts[1].Points[0].Y, texts[0].Points[0].Y);
}

TEST(RChartRender, ArrowHeadsByTheWingRule) {
  TAppGuard app;
  auto c = PixelChart();
  c->SetAnnoMode(true);
  c->Arrow(10, 10, 10, 50, 8);
  // A head size of 0 draws the shaft only, which is why three heads are expected and not four.
  c->Arrow(20, 10, 20, 50, 0);
  c->DoubleArrow(30, 10, 70, 10, 8);
  auto r = Render(*c);
  const auto heads = r->Calls(TCanvasOp::Polygon);
  ASSERT_EQ(heads.size(), 3u);  // one for the first arrow, two for the double one
  // The tip is the arrow's end, (10, 50). The base lies 8 pixels back along the shaft, at y = 42,
  // and reaches 3 pixels to either side.
  EXPECT_EQ(heads[0].Points, (std::vector<TPoint>{{10, 50}, {13, 42}, {7, 42}}));
  // the double arrow's first head sits at its start and points backwards
  EXPECT_EQ(heads[1].Points[0], (TPoint{30, 10}));
  EXPECT_EQ(heads[1].Points[1].X, 38);
  EXPECT_EQ(heads[2].Points[0], (TPoint{70, 10}));
  EXPECT_EQ(heads[2].Points[1].X, 62);
}

TEST(RChartRender, ThreeDBarFacesFollowAngleAndDepth) {
  TAppGuard app;
  auto c = PixelChart();
  c->Bar3D(10.0, 0.0, 30.0, 40.0, 10, 45);
  auto r = Render(*c);
  const auto faces = r->Calls(TCanvasOp::Polygon);
  ASSERT_EQ(faces.size(), 2u);
  // A depth of 10 at 45 degrees shifts the back by 10 * cos 45 = 7.07, so 7 pixels right and 7 up.
  // The front's top edge, from (10, 100) to (30, 100), therefore has its back edge from (17, 93)
  // to (37, 93).
  EXPECT_EQ(faces[0].Points, (std::vector<TPoint>{{10, 100}, {17, 93}, {37, 93}, {30, 100}}));
  EXPECT_EQ(faces[1].Points, (std::vector<TPoint>{{37, 93}, {30, 100}, {30, 140}, {37, 133}}));
  const auto front = r->Calls(TCanvasOp::Rectangle);
  ASSERT_EQ(front.size(), 1u);
  EXPECT_EQ(front[0].Points, (std::vector<TPoint>{{10, 100}, {31, 141}}));
}

TEST(RChartRender, ArcBoxAndRays) {
  TAppGuard app;
  auto c = PixelChart();
  c->Arc(100.0, 70.0, 20.0, 10.0, 0.0, std::numbers::pi / 2);
  auto r = Render(*c);
  const auto arcs = r->Calls(TCanvasOp::Arc);
  ASSERT_EQ(arcs.size(), 1u);
  // The ellipse spans x 80 to 120 and y 60 to 80, with one added to the larger values as for
  // rectangles.
  EXPECT_EQ(arcs[0].Points[0], (TPoint{80, 81}));
  EXPECT_EQ(arcs[0].Points[1], (TPoint{121, 60}));
  // The rays are given as points 100000000 pixels from the centre, so rounding to whole pixels
  // hardly changes the angle. Angle 0 points right and pi / 2 points up, towards smaller y.
  EXPECT_EQ(arcs[0].Points[2], (TPoint{100 + 100000000, 70}));
  EXPECT_EQ(arcs[0].Points[3], (TPoint{100, 70 - 100000000}));
}

TEST(RChartRender, MonochromeDrawsBlackOnSilverAndFramesKeepTheirColours) {
  TAppGuard app;
  auto c = PixelChart();
  c->SetDataColor(clRed);
  c->SetFillColor(clYellow);
  c->Rectangle(10.0, 10.0, 40.0, 40.0);
  c->RectFrame(50.0, 10.0, 90.0, 40.0, fsLowered, clGray, clWhite);
  auto r = Render(*c, true);
  const auto rects = r->Calls(TCanvasOp::Rectangle);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0].PenColor, clBlack);
  EXPECT_EQ(rects[0].BrushColor, clSilver);
  EXPECT_EQ(rects[1].BrushColor, clSilver);  // the frame's body
  const auto frame = r->Calls(TCanvasOp::Polyline);
  ASSERT_EQ(frame.size(), 2u);
  EXPECT_EQ(frame[0].PenColor, clGray);
  // Left and top edge in one stroke, in the first of the two colours; the second stroke takes the
  // other colour.
  EXPECT_EQ(frame[0].Points, (std::vector<TPoint>{{50, 130}, {50, 100}, {90, 100}}));
  EXPECT_EQ(frame[1].PenColor, clWhite);
  // in colour the rectangle takes the item's colours
  auto n = Render(*c, false);
  // The same chart is rendered again, so the monochrome pass cannot have altered the colours
  // stored with the items.
  EXPECT_EQ(n->Calls(TCanvasOp::Rectangle)[0].PenColor, clRed);
  EXPECT_EQ(n->Calls(TCanvasOp::Rectangle)[0].BrushColor, clYellow);
}

TEST(RChartRender, EveryItemGetsItsOwnAttributesWhateverAMarkLeftOnTheCanvas) {
  TAppGuard app;
  auto c = PixelChart();
  c->SetDataColor(clGreen);
  c->MarkAt(50.0, 50.0, uint8_t{60});  // a glyph mark: sets the font colour and a clear brush
  c->SetDataColor(clRed);
  c->SetFillColor(clYellow);
  c->Rectangle(10.0, 10.0, 40.0, 40.0);
  c->SetDataColor(clGreen);
  c->SetTextBkStyle(tbSolid);
  c->Text(100.0, 100.0, 10, std::string("x"));
  auto r = Render(*c);
  const auto rect = r->Calls(TCanvasOp::Rectangle);
  ASSERT_EQ(rect.size(), 1u);
  EXPECT_EQ(rect[0].BrushStyle, bsSolid);
  EXPECT_EQ(rect[0].BrushColor, clYellow);
  const auto texts = r->Calls(TCanvasOp::TextOut);
  // The first text is the glyph of the mark, the second is the label.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1].FontColor, clGreen);
  EXPECT_EQ(texts[1].BrushStyle, bsSolid);
  // In solid style the area behind the text takes the fill colour set before the rectangle.
  EXPECT_EQ(texts[1].BrushColor, clYellow);
}

TEST(RChartRender, FarAwayAndNaNPointsAreClampedAndCostNothing) {
  TAppGuard app;
  auto c = PixelChart();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  c->MoveTo(0.0, 0.0);
  // Converting such a double straight to an integer is undefined in C++, so the limits have to be
  // applied before the conversion, and NaN needs a defined result as well.
  c->DrawTo(1e300, 70.0);
  c->DrawTo(nan, nan);
  c->DrawTo(-1e300, -1e300);
  c->Line(-1e12, 5.0, 1e12, 5.0);
  c->Rectangle(-1e200, -1e200, 1e200, 1e200);
  c->Ellipse(100.0, 70.0, 1e250, 1e250);
  c->Arrow(0.0, 0.0, 1e30, 1e30, 10);
  c->Text(nan, 1e300, 10, std::string("far"));
  c->Arc(100.0, 70.0, 1e300, 1e300, 0.0, 1.0);
  c->CursorVert(nan);
  c->MarkErrorBar(100.0, 70.0, 1e300, 1e300, orVert, 3);
  auto r = Render(*c);
  for (const auto& rec : r->Records)
    for (const TPoint p : rec.Points) {
      // Leaves only the loop over this record's points; the next record is checked as usual.
      if (rec.Op == TCanvasOp::Arc) break;  // ray points lie far out by design
      EXPECT_LE(std::abs(p.X), 30100);
      EXPECT_LE(std::abs(p.Y), 30100);
    }
  EXPECT_GT(r->DrawCalls(), 5);
}

TEST(RChartRender, CoordinateModesOfAnnotations) {
  TAppGuard app;
  auto c = PixelChart();
  c->SetAnnoMode(true);
  // The argument type selects the coordinates: integers are plot pixels and doubles are world
  // values, so 30.0 and 30 mean different things. World (30.0, 40.0) becomes pixel (30, 100).
  c->Line(10, 20, 30.0, 40.0);  // screen main point, world secondary point
  // Here the two kinds are mixed within one point: x stays 5 and world y 60 becomes pixel 80.
  c->MoveTo(5, 60.0);           // x screen, y world
  c->DrawTo(15.0, 7);           // x world, y screen
  auto r = Render(*c);
  const auto lines = r->Calls(TCanvasOp::Polyline);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Points, (std::vector<TPoint>{{10, 20}, {30, 100}}));
  EXPECT_EQ(lines[1].Points, (std::vector<TPoint>{{5, 80}, {15, 7}}));
}

TEST(RChartRender, OffsetsMoveEveryPositionAndDataCanLieOverAnnotations) {
  TAppGuard app;
  auto c = PixelChart();
  c->MoveTo(0.0, 0.0);
  c->DrawTo(10.0, 10.0);
  c->SetAnnoMode(true);
  c->Rectangle(5, 5, 20, 20);
  c->SetAnnoMode(false);
  TBitmap b(300, 200);
  TCanvasRecorder rec(b.Canvas());
  c->ConstructDataBmpCanvas(b.Canvas(), 30, 7, false, 0);
  const auto lines = rec.Calls(TCanvasOp::Polyline);
  // The plot frame is still among these records, as they do not come through Render, so the number
  // is only a lower bound.
  ASSERT_GE(lines.size(), 2u);
  // World (0, 0) is plot pixel (0, 140), and the offset (30, 7) takes it to (30, 147). Annotations
  // given in pixels move too, so the rectangle's corner goes from (5, 5) to (35, 12).
  EXPECT_EQ(lines[0]->Points, (std::vector<TPoint>{{30, 147}, {40, 137}}));
  const auto rects = rec.Calls(TCanvasOp::Rectangle);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0]->Points[0], (TPoint{35, 12}));
  // data first, then annotations; AnnoBelowChart turns the order round
  auto order = [&] {
    // Starts each rendering with an empty list, so the string describes one pass only. The
    // pointers in lines and rects refer to the earlier records and are not used after this.
    rec.Clear();
    c->ConstructDataBmpCanvas(b.Canvas(), 0, 0, false, 0);
    std::string s;
    for (const auto* r : rec.Calls())
      if (r->Op == TCanvasOp::Rectangle) s += "A";
      else if (r->Op == TCanvasOp::Polyline && r->Points.size() == 2) s += "D";
    return s;
  };
  EXPECT_EQ(order(), "DA");
  c->SetAnnoBelowChart(true);
  EXPECT_EQ(order(), "AD");
  c->SetAnnosVisible(false);
  EXPECT_EQ(order(), "D");
}
