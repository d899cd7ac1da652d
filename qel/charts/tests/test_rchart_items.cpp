// The chart's item lists and drawing primitives.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "qel/charts/Qel_rchart.h"
#include "qel/platform/tests/AppGuard.h"

using namespace qel;
using enum TrcItem;

namespace {

// The extents are for the chart's own range operations.
struct TExposedChart : TCustomRChart {
  using TCustomRChart::TCustomRChart;
  using TCustomRChart::LLCalcExtents;
  using TCustomRChart::LLCalcMinMax;
};

// A chart 280 x 200 with margins 50/20/20/40, x 0..10 and y 0..1 on both layers.
struct Chart {
  // Declared before the chart, so the guard is set up first and outlives the chart on destruction.
  TAppGuard app;
  std::unique_ptr<TExposedChart> c = std::make_unique<TExposedChart>(nullptr);
  Chart() {
    for (int layer = 1; layer <= 2; ++layer) {
      c->ScalePropsX(layer).SetRangeHigh(10);
      c->ScalePropsY(layer).SetRangeHigh(1);
    }
    // Called once the ranges of both layers are set, so that the mapping follows them. The plot is
    // 210 x 140 pixels, which makes 21 pixels per x unit and 140 per y unit; the pixel distances
    // below rest on this.
    c->AdjustScaling();
  }
  TExposedChart* operator->() { return c.get(); }
};

}  // namespace

TEST(RChartItems, ListsGrowByAllocSize) {
  Chart c;
  EXPECT_EQ(c->NumAllocData(), 0);
  c->MarkAt(1.0, 1.0, 1);
  EXPECT_EQ(c->NumAllocData(), 1000);
  // Together with the first mark this fills the 1000 places exactly; the next mark is the one that
  // forces a second step.
  for (int i = 1; i < 1000; ++i) c->MarkAt(1.0, 1.0, 1);
  EXPECT_EQ(c->NumAllocData(), 1000);
  c->MarkAt(1.0, 1.0, 1);
  EXPECT_EQ(c->NumAllocData(), 2000);
  EXPECT_EQ(c->ItemCount(tkMarkAt), 1001);
  // Neither 0 nor 1000001 is accepted as a step, and a refused value leaves the old one of 1000 in
  // force.
  c->SetAllocSize(0);
  c->SetAllocSize(1000001);
  EXPECT_EQ(c->AllocSize(), 1000);
  c->ClearGraf();
  EXPECT_EQ(c->NumItems(), 0);
  EXPECT_EQ(c->NumAllocData(), 0);
  EXPECT_EQ(c->ItemCount(tkMarkAt), 0);
}

// Lines long enough for the list to move to new storage several times keep
// every record and still count whole allocation steps.
TEST(RChartItems, LongLinesKeepEveryRecordAcrossGrowth) {
  Chart c;
  constexpr int kN = 200000;
  c->MoveTo(0.0, 0.0);
  for (int i = 1; i < kN; ++i) {
    // The colour changes at each multiple of 1000 and holds until the next, so item 40329 must
    // carry 40000. A record lost or shifted by growth would show up in the wrong colour or place.
    if (i % 1000 == 0) c->SetDataColor(static_cast<TColor>(i));
    c->DrawTo(i * 1e-4, (i % 7) * 0.1);
  }
  EXPECT_EQ(c->NumItems(), kN);
  // The MoveTo and 199999 lines are exactly 200 steps of 1000, so nothing spare is reported,
  // however the storage grows inside.
  EXPECT_EQ(c->NumAllocData(), kN);
  EXPECT_EQ(c->ItemCount(tkLineto), kN - 1);
  for (const int i : {1, 999, 1000, 40329, 40330, 80000, 131071, kN - 1}) {
    const TrcChartItem it = c->DataContainer(i);
    EXPECT_EQ(it.ItemKind, tkLineto) << i;
    // Exact comparison is right here: the same expression gives the same double, and the list must
    // store it unrounded.
    EXPECT_EQ(it.x, i * 1e-4) << i;
    EXPECT_EQ(it.y, (i % 7) * 0.1) << i;
    EXPECT_EQ(it.Color, static_cast<TColor>(i / 1000 * 1000)) << i;
    EXPECT_EQ(it.Layer, 1) << i;
  }
  EXPECT_EQ(c->DataContainer(0).ItemKind, tkMoveTo);
}

TEST(RChartItems, PrimitivesStoreTheirRecords) {
  Chart c;
  c->SetDataColor(0x123456);
  c->SetFillColor(0x654321);
  c->SetLineWidth(3);
  c->SetDataTag(77);
  c->SetClassDefault(9);
  c->SetActiveLayer(2);
  c->SetTransparentItems(true);
  c->MarkAt(10, 20, 3);  // integers in the data list are world values
  TrcChartItem it = c->DataContainer(0);
  EXPECT_EQ(it.ItemKind, tkMarkAt);
  EXPECT_EQ(it.CoordMode, cmAllWorld);
  EXPECT_EQ(it.x, 10);
  EXPECT_EQ(it.Param3, 3);
  EXPECT_EQ(it.Layer, 2);
  EXPECT_EQ(it.ItemClass, 9);
  EXPECT_EQ(it.Color, 0x123456u);
  EXPECT_EQ(it.Tag, 77);
  EXPECT_EQ(it.LWid, 3);
  EXPECT_EQ(it.FillColor, 0u);  // marks take no fill colour

  // The same integer call now means pixels: in the annotation list the argument types select the
  // coordinate mode.
  c->SetAnnoMode(true);
  c->MarkAt(10, 20, 3);
  EXPECT_EQ(c->AnnoContainer(0).CoordMode, cmAllScreen);
  struct Mode {
    TCoordMode got, want;
  };
  // Integer and floating arguments are mixed on purpose. In the line the first point is world and
  // the second screen; in the first arrow x is screen and y world, in the double arrow the
  // reverse.
  c->Line(1.0, 2.0, 3, 4);
  c->Arrow(1, 2.0, 3, 4.0, 5);
  c->DoubleArrow(1.0, 2, 3.0, 4, 5);
  c->Text(5, 1.0, 10, "t");
  c->Rectangle(1, 2, 3.0, 4.0);
  c->CursorVert(7);
  // The mark made before holds index 0, so the six annotations are read from 1 on.
  for (const Mode& m : {Mode{c->AnnoContainer(1).CoordMode, cmWorldMainScreenSec},
                        Mode{c->AnnoContainer(2).CoordMode, cmXScreenYWorld},
                        Mode{c->AnnoContainer(3).CoordMode, cmXWorldYScreen},
                        Mode{c->AnnoContainer(4).CoordMode, cmXScreenYWorld},
                        Mode{c->AnnoContainer(5).CoordMode, cmScreenMainWorldSec},
                        Mode{c->AnnoContainer(6).CoordMode, cmAllScreen}})
    EXPECT_EQ(m.got, m.want);
  EXPECT_EQ(c->NumItems(), 1);  // annotations leave the data list and its counts alone
  EXPECT_EQ(c->ItemCount(tkLine), 0);
  c->SetAnnoMode(false);

  // The offset decides the kind: with 0, 0 the item is stored as tkText, with 5, 0 as tkTextOfs
  // with the offset in x2.
  c->Text(1.0, 1.0, 10, "x", 0, 0, taLeftJustify);
  c->Text(1.0, 1.0, 10, "x", 5, 0, taLeftJustify);
  EXPECT_EQ(c->ItemCount(tkText), 1);
  EXPECT_EQ(c->ItemCount(tkTextOfs), 1);
  EXPECT_EQ(c->DataContainer(2).x2, 5);
  EXPECT_EQ(c->DataContainer(2).Param3, taLeftJustify);

  // Angles are kept as integers in units of 1e-8 radian and limited to pi either way, so 4.0
  // becomes 314159265 and -4.0 its negative.
  c->Arc(0, 0, 1, 1, 4.0, -4.0);
  EXPECT_EQ(c->DataContainer(3).Param1, 314159265);
  EXPECT_EQ(c->DataContainer(3).Param2, -314159265);
  // A NaN start angle ends at the upper limit instead of reaching the integer conversion, whose
  // result would be undefined; the valid end angle 1.0 is stored as 100000000.
  c->Arc(0, 0, 1, 1, std::nan(""), 1.0);
  EXPECT_EQ(c->DataContainer(4).Param1, 314159265);
  EXPECT_EQ(c->DataContainer(4).Param2, 100000000);
  EXPECT_TRUE(c->DataContainer(4).Transp);
  // The angle is limited to 0..180 degrees, so 200 gives 180 and -10 gives 0; the depth goes to
  // Param2 unchanged.
  c->Bar3D(0, 0, 1, 1, 5, 200);
  c->Bar3D(0, 0, 1, 1, 5, -10);
  EXPECT_EQ(c->DataContainer(5).Param1, 180);
  EXPECT_EQ(c->DataContainer(6).Param1, 0);
  EXPECT_EQ(c->DataContainer(6).Param2, 5);
  c->RectFrame(0.0, 0.0, 1.0, 1.0, fsRaised, 1, 2);
  // The frame has its own width of 1 and ignores the line width of 3 set above.
  EXPECT_EQ(c->DataContainer(7).LWid, 1);
  EXPECT_EQ(c->DataContainer(7).FrameStyle, fsRaised);
  c->MarkErrorBar(1, 2, 0.5, 0.25, orHoriz, 4);
  EXPECT_EQ(c->DataContainer(8).Param1, orHoriz);
  EXPECT_EQ(c->DataContainer(8).y2, 0.25);
  c->LineOffset(0, 0, 1, 1, -3, 4);
  EXPECT_EQ(c->DataContainer(9).Param2, 4);
  c->DrawToRelPix(1.0, 2.0, 3, 4);
  EXPECT_EQ(c->DataContainer(10).ItemKind, tkLineRelPixOrig);
  EXPECT_EQ(c->TypeOfFirstItem(), tkMarkAt);
  EXPECT_EQ(c->TypeOfLastItem(), tkLineRelPixOrig);
  // An index outside the list, on either side, gives an item of kind tkNone, so callers can test
  // the kind instead of the range.
  EXPECT_EQ(c->DataContainer(99).ItemKind, tkNone);
  EXPECT_EQ(c->DataContainer(-1).ItemKind, tkNone);
}

TEST(RChartItems, LongTexts) {
  Chart c;
  c->Text(1.0, 1.0, 10, "fifteen chars!!");  // 15: inline
  c->Text(1.0, 1.0, 10, "sixteen chars!!!");
  // LWid is 0 for a text held inline and the slot number, counted from 1, for a long one. The long
  // item also keeps its first 15 bytes inline.
  EXPECT_EQ(c->DataContainer(0).LWid, 0);
  EXPECT_EQ(c->DataContainer(1).LWid, 1);
  EXPECT_EQ(c->DataContainer(1).InlineText(), "sixteen chars!!");
  EXPECT_EQ(c->DataLongText(1), "sixteen chars!!!");
  // These 49 texts take the slots 2 to 50, the last there are. The text after them gets no slot
  // and survives as its first 15 bytes, with no error reported.
  for (int i = 2; i <= 50; ++i) c->Text(1.0, 1.0, 10, "a long text number " + std::to_string(i));
  c->Text(1.0, 1.0, 10, "the fifty-first long text");
  EXPECT_EQ(c->DataContainer(50).LWid, 50);
  EXPECT_EQ(c->DataContainer(51).LWid, 0);
  EXPECT_EQ(c->DataLongText(51), "the fifty-first");
  // Writing: short texts go inline (the slot stays used); long ones reuse the item's slot.
  c->SetDataLongText(1, "short");
  EXPECT_EQ(c->DataLongText(1), "short");
  EXPECT_EQ(c->DataContainer(1).LWid, 0);
  c->SetDataLongText(0, "now a long text for item zero");
  // Shortening item 1 did not give its slot back, so item 0 finds none and is cut to its inline
  // part.
  EXPECT_EQ(c->DataContainer(0).LWid, 0);  // no slot left
  c->ClearGraf();
  c->Text(1.0, 1.0, 10, "sixteen chars!!!");
  // Clearing the chart does free the slots: numbering starts at 1 again.
  EXPECT_EQ(c->DataContainer(0).LWid, 1);
  // A UTF-8 character is never cut.
  c->Text(1.0, 1.0, 10, "abcdefghijklmn\xC3\xA4xyz");
  // The two bytes of the character are the 15th and 16th. Cutting at 15 would split it, so the
  // inline text stops at 14.
  EXPECT_EQ(c->DataContainer(1).InlineText(), "abcdefghijklmn");
  EXPECT_EQ(c->DataLongText(5), "");
}

TEST(RChartItems, RemovingKeepsCountsAndOrder) {
  Chart c;
  c->Text(1.0, 1.0, 10, "t");
  c->MarkAt(1.0, 1.0, 1);
  c->RemoveItem(0);
  EXPECT_EQ(c->ItemCount(tkText), 0);
  EXPECT_EQ(c->ItemCount(tkMarkAt), 1);
  // Removing the last item left also gives the storage back, as clearing does.
  c->RemoveLastItem();
  EXPECT_EQ(c->NumItems(), 0);
  EXPECT_EQ(c->NumAllocData(), 0);
  c->RemoveLastItem();  // empty: nothing
  c->RemoveItem(5);

  for (int i = 0; i < 6; ++i) {
    // Classes alternate, so 1, 3 and 5 are in class 1. The layer is 1 + (i % 3) / 2 in integers,
    // which puts 2 and 5 on layer 2; item 5 goes with its class, leaving item 2 for the removal by
    // layer.
    c->SetClassDefault(static_cast<uint8_t>(i % 2));
    c->SetActiveLayer(1 + i % 3 / 2);
    c->MarkAt(double(i), 0.0, 1);
  }
  EXPECT_EQ(c->RemoveItemsByClass(1), 3);
  ASSERT_EQ(c->NumItems(), 3);
  EXPECT_EQ(c->DataContainer(1).x, 2);
  EXPECT_EQ(c->RemoveItemsByLayer(2), 1);  // item 2 (i = 2) lay on layer 2
  EXPECT_EQ(c->NumItems(), 2);
  EXPECT_EQ(c->ItemCount(tkMarkAt), 2);

  c->SetAnnoMode(true);
  c->MarkAt(1, 1, 1);
  c->MarkAt(2, 2, 1);
  // The items behind a removed one move down, so index 0 then names the second mark and the same
  // call removes it too.
  c->RemoveAnnoItem(0);
  EXPECT_EQ(c->AnnoContainer(0).x, 2);
  c->RemoveAnnoItem(0);
  EXPECT_EQ(c->NumAllocAnno(), 0);
}

TEST(RChartItems, SearchesAndMarking) {
  Chart c;
  c->SetClassDefault(1);
  c->MarkAt(1.0, 0.1, 1);
  c->SetClassDefault(0);
  c->MarkAt(5.0, 0.5, 2);
  c->MoveTo(5.1, 0.5);
  c->SetActiveLayer(2);
  c->MarkAt(9.0, 0.9, 1);
  c->SetActiveLayer(1);
  double d;
  // Real distances are in world units without scaling. The MoveTo at 5.1 is 0.1 away and wins
  // unless the filter tkNotMoveTo skips it; class 255 accepts any class.
  EXPECT_EQ(c->FindNearestItemReal(5.2, 0.5, tkEverything, 255, d), 2);
  EXPECT_NEAR(d, 0.1, 1e-12);
  EXPECT_EQ(c->FindNearestItemReal(5.2, 0.5, tkNotMoveTo, 255, d), 1);
  EXPECT_EQ(c->FindNearestItemReal(5.2, 0.5, tkMarkAt, 1, d), 0);
  EXPECT_EQ(c->FindNearestItemReal(5.2, 0.5, tkNone, 255, d), -1);
  // A search without a match returns -1 and leaves a huge distance, not 0, so the index has to be
  // tested first.
  EXPECT_EQ(d, std::sqrt(DBL_MAX));
  c->SetLayerVisible(2, false);
  // The flag makes the search skip hidden layers: the mark at the very spot is on layer 2, so the
  // mark at 5 is found instead.
  EXPECT_EQ(c->FindNearestItemReal(9, 0.9, tkMarkAt, 255, true, d), 1);
  EXPECT_EQ(c->FindNearestItemReal(9, 0.9, tkMarkAt, 255, false, d), 3);
  // In pixels of the active layer: 1 world unit in x is 21 pixels.
  EXPECT_EQ(c->FindNearestItemScreen(6.0, 0.5, tkMarkAt, 255, d), 1);
  EXPECT_DOUBLE_EQ(d, 21);
  // Along an axis the other coordinate does not count: item 1 differs by 0.05 in y, whatever its
  // x.
  EXPECT_EQ(c->FindNearestItemAlongAxis(0.45, atYAxis, tkMarkAt, 255, d), 1);
  EXPECT_DOUBLE_EQ(d, 7);  // 0.05 of 140 pixels
  EXPECT_EQ(c->FindNearestItemAlongAxis(0.45, atZAxis, tkMarkAt, 255, d), -1);

  // Class 255 is the wildcard of the searches and no class to assign, so nothing is marked.
  EXPECT_EQ(c->MarkItemsInWindow(0, 0, 10, 1, tkMarkAt, 255), 0);
  // The window is 0..6 by 0..1 once put in order. It holds the marks 0 and 1; the MoveTo lies
  // inside too but is of another kind.
  EXPECT_EQ(c->MarkItemsInWindow(6, 1, 0, 0, tkMarkAt, 7), 2);  // reversed bounds
  EXPECT_EQ(c->DataContainer(1).ItemClass, 7);
  c->NewColorOfClassItems(0xFF, 7);
  EXPECT_EQ(c->DataContainer(0).Color, 0xFFu);
  EXPECT_EQ(c->DataContainer(3).Color, 0u);
  c->MarkAllItems(tkMoveTo, 5);
  EXPECT_EQ(c->DataContainer(2).ItemClass, 5);
}

TEST(RChartItems, ScalingMovesPointsAndLengths) {
  Chart c;
  c->Ellipse(1, 1, 3, 2);
  c->Line(1.0, 1.0, 2.0, 2.0);
  c->MarkErrorBar(0, 10, 1, 2, orVert, 1);
  // Positions become 2 * x + 10, lengths are multiplied but not shifted: the centre 1 moves to 12,
  // the radius 3 becomes 6. The line's x2 is a position, so 2 turns into 14.
  c->ScaleAllItems(2, 10, 1, 0);
  EXPECT_EQ(c->DataContainer(0).x, 12);
  EXPECT_EQ(c->DataContainer(0).x2, 6);
  EXPECT_EQ(c->DataContainer(1).x2, 14);
  // The bar's lengths follow its own axis; a mirrored axis swaps them.
  c->ScaleItem(2, 1, 0, -3, 0);
  EXPECT_EQ(c->DataContainer(2).y, -30);
  EXPECT_EQ(c->DataContainer(2).x2, 6);
  EXPECT_EQ(c->DataContainer(2).y2, 3);
  c->ScaleItem(99, 2, 0, 2, 0);  // ignored
}

TEST(RChartItems, Extents) {
  Chart c;
  double x0, y0, x1, y1;
  // An empty chart gives zeros instead of the start values of a minimum search.
  c->LLCalcExtents(1, 0, 0, x0, y0, x1, y1);
  EXPECT_EQ(x0, 0);
  EXPECT_EQ(x1, 0);
  c->MarkAt(50.0, 1.0, 1);
  // A single mark has no width, so the last input opens the range around 50 by 5 on each side. The
  // mark at -50 further down keeps a range of zero width, which users of the result must expect.
  c->LLCalcExtents(1, 0, 10, x0, y0, x1, y1);
  EXPECT_DOUBLE_EQ(x0, 45);
  EXPECT_DOUBLE_EQ(x1, 55);
  c->ClearGraf();
  c->MarkAt(-50.0, 1.0, 1);
  c->LLCalcExtents(1, 0, 10, x0, y0, x1, y1);
  EXPECT_EQ(x0, -50);
  EXPECT_EQ(x1, -50);
  // Error bars reach |lower| below and |upper| above.
  c->ClearGraf();
  c->MarkErrorBar(0, 10, -4, 2, orVert, 1);
  c->LLCalcExtents(1, 0, 0, x0, y0, x1, y1);
  // The lower length is given as -4 and counts by its size: 10 - 4 = 6 and 10 + 2 = 12.
  EXPECT_EQ(y0, 6);
  EXPECT_EQ(y1, 12);
  // Logarithmic x: margins in decades.
  c->ClearGraf();
  c->MarkAt(1.0, 1.0, 1);
  c->MarkAt(100.0, 2.0, 1);
  // The range is made positive before the axis turns logarithmic, since 0 has no logarithm.
  c->Scale1X().SetRangeLow(1);
  c->Scale1X().SetRangeHigh(100);
  c->Scale1X().SetLogarithmic(true);
  c->LLCalcExtents(1, 0, 0, x0, y0, x1, y1);
  EXPECT_DOUBLE_EQ(x0, 1);
  EXPECT_DOUBLE_EQ(x1, 100);
  // From 1 to 100 is two decades, and 10 percent of that is 0.2 decades on each side: about 0.63
  // and 158.5. A linear margin would push the low end below zero.
  c->LLCalcExtents(1, 10, 0, x0, y0, x1, y1);
  EXPECT_NEAR(x0, std::pow(100, -0.1), 1e-15);
  EXPECT_NEAR(x1, 100 * std::pow(100, 0.1), 1e-12);
  c->LLCalcMinMax(0, 0, 0, 50, 5, x0, y0, x1, y1);
  // The window 0..50 by 0..5 leaves out the mark at 100, so both ends come from the mark at 1.
  EXPECT_EQ(x0, 1);
  EXPECT_EQ(x1, 1);
}

TEST(RChartItems, AnnotationHitTests) {
  Chart c;
  c->SetAnnoMode(true);
  c->CursorVert(5.0);       // x pixel 155
  c->Line(0.0, 0.0, 10.0, 0.0);  // the bottom edge, y pixel 160
  c->Rectangle(60, 30, 80, 50);  // pixels of the plot area: control 110..130, 50..70
  c->Ellipse(2, 0.5, 1, 0.25);
  c->Text(2, 3, 10, "label");
  double d;
  EXPECT_EQ(c->FindNearestAnnoElem(5.0, 0.7, tkCursorVert, 255, false, d), 0);
  EXPECT_EQ(d, 0);
  // The point lies 0.05 above the line, and 0.05 of 140 pixels is 7: annotation distances are in
  // pixels even though the point is given in world units.
  EXPECT_EQ(c->FindNearestAnnoElem(3.0, 0.05, tkLine, 255, false, d), 1);
  EXPECT_NEAR(d, 7, 1e-12);
  double wx, wy;
  // The rectangle is fixed in pixels, so the world point for its centre (120, 60) is obtained by
  // the reverse mapping; inside a rectangle the distance is 0.
  c->M2R(1, 120, 60, wx, wy);
  EXPECT_EQ(c->FindNearestAnnoElem(wx, wy, tkRect, 255, false, d), 2);
  EXPECT_EQ(d, 0);
  EXPECT_EQ(c->FindNearestAnnoElem(2.5, 0.5, tkEllipse, 255, false, d), 3);
  EXPECT_EQ(d, 0);  // inside
  EXPECT_EQ(c->FindNearestAnnoElem(2.5, 0.5, tkNone, 255, false, d), -1);
  // Far, huge and NaN items are measured without overflow and never win by accident.
  const double nan = std::nan("");
  // The coordinates lie far beyond 32-bit pixels and the offsets are at the integer limit, so
  // adding them as integers would overflow. The cursor must stay nearest at the end.
  c->LineOffset(1e300, -1e300, nan, 1e300, 2147483647, -2147483647);
  c->DrawToRelPix(1e300, 1e300, 2147483647, 2147483647);
  c->RectangleRelPix(1e300, nan, 2147483647, 2147483647);
  c->Bar3D(-1e300, 1e300, 1e300, -1e300, 2147483647, 90);
  c->Text(1e300, -1e300, 10, "far", 2147483647, 2147483647, taRightJustify);
  c->MarkAt(nan, nan, 1);
  EXPECT_EQ(c->FindNearestAnnoElem(5.0, 0.7, tkEverything, 255, false, d), 0);
  c->SetAnnoMode(false);
  c->MarkAt(nan, 0.5, 1);
  c->MarkAt(2.0, 0.5, 1);
  // Comparisons with NaN are false, so a mark without a valid place must neither be chosen nor
  // block the valid one behind it.
  EXPECT_EQ(c->FindNearestItemReal(2.0, 0.5, tkMarkAt, 255, d), 1);
  c->SetAnnoMode(true);
  int32_t w, h, lh;
  TBitmap bmp;
  bmp.SetSize(10, 10);
  // The line break at the end opens a third, empty line, which counts for the height; the width is
  // that of the widest line.
  EXPECT_EQ(TCustomRChart::CalcTextExtents("ab\ncdef\n", bmp.Canvas(), w, h, lh), 3);
  EXPECT_EQ(w, bmp.Canvas().TextWidth("cdef"));
  EXPECT_EQ(h, 3 * lh);
  EXPECT_EQ(c->CountAnnos(0, 0, 255, tkEverything), 11);
  // Class 0 is listed twice and counted twice, 2 * 11 = 22, so callers should pass distinct
  // classes. An empty list counts nothing here, while for CopyAnnoFrom it lets everything through.
  const uint8_t cls[] = {0, 0};
  EXPECT_EQ(c->CountAnnoByClass(cls), 22);
  EXPECT_EQ(c->CountAnnoByClass({}), 0);
}
