// The recording canvas: calls with their points and attributes, attribute
// changes, nested calls kept out, earlier handlers still called.
#include <gtest/gtest.h>

#include "qel/platform/CanvasRecorder.h"

using namespace qel;

TEST(CanvasRecorder, LogsCallsAndAttributeChangesBesideDrawing) {
  TBitmap b(20, 20);
  TCanvas& c = b.Canvas();
  int penEvents = 0;
  c.Pen().OnChange = [&](TObject*) { ++penEvents; };
  {
    TCanvasRecorder rec(c);
    c.Pen().SetColor(clRed);
    c.Pen().SetColor(clRed);  // no change, no record
    c.Pen().SetWidth(2);
    c.Brush().SetStyle(bsClear);
    const TPoint pts[] = {{1, 1}, {5, 1}, {5, 5}};
    c.Polyline(pts);
    c.Polygon(pts);  // its outline polyline is not reported
    c.Pen().SetStyle(psDash);
    c.Rectangle(2, 2, 10, 10);  // nor the dashed outline
    c.TextOut(3, 4, "hi");
    ASSERT_EQ(rec.Calls().size(), 4u);
    const auto lines = rec.Calls(TCanvasOp::Polyline);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]->Points.size(), 3u);
    EXPECT_EQ(lines[0]->PenColor, clRed);
    EXPECT_EQ(lines[0]->PenWidth, 2);
    EXPECT_EQ(lines[0]->BrushStyle, bsClear);
    EXPECT_EQ(rec.Calls(TCanvasOp::TextOut)[0]->Text, "hi");
    EXPECT_EQ(rec.Changes(TCanvasRecordKind::PenColor), 1);
    EXPECT_EQ(rec.Changes(TCanvasRecordKind::PenWidth), 1);
    EXPECT_EQ(rec.Changes(TCanvasRecordKind::PenStyle), 1);
    EXPECT_EQ(rec.Changes(TCanvasRecordKind::BrushStyle), 1);
    EXPECT_EQ(b.GetPixel(2, 1), clRed);  // still drawn
  }
  EXPECT_EQ(penEvents, 3);
  EXPECT_EQ(c.Observer(), nullptr);
  c.Pen().SetColor(clBlue);
  EXPECT_EQ(penEvents, 4);  // the handler is back
}
