// The published chart: its values after creation, painting only once its
// window exists, and the copies to bitmaps, files, clipboard and printer.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "qel/charts/Qel_rchart.h"
#include "qel/platform/Clipbrd.h"
#include "qel/platform/Printers.h"
#include "qel/platform/tests/AppGuard.h"
#include "qel/platform/tests/TempDir.h"

using namespace qel;
using enum TrcItem;

namespace {

// The size test has to come first: memcmp reads as many bytes as a holds, and && stops the
// comparison before it could run past a smaller b. Each pixel counts as four bytes and the rows
// are read as one block, so a single differing pixel makes the result false.
bool SamePixels(const TBitmap& a, const TBitmap& b) {
  return a.Width() == b.Width() && a.Height() == b.Height() &&
         std::memcmp(a.Bits(), b.Bits(), sizeof(uint32_t) * static_cast<size_t>(a.Width()) * a.Height()) == 0;
}

// Counts exact colour matches only, so a blended shade of the same colour is not included. The
// checks below therefore compare two counts or test for zero.
int CountPixels(const TBitmap& b, TColor c) {
  int n = 0;
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) n += b.GetPixel(x, y) == c;
  return n;
}

// A chart with something of everything the picture shows.
void Fill(TCustomRChart& c) {
  c.SetChartCaption("Published");
  c.SetDataColor(clRed);
  // Adds 21 points, x from 0 to 1 in steps of 0.05, with y repeating 0, 0.2, 0.4, 0.6, 0.8. The
  // divisors are doubles because integer division would put nearly all the points on 0.
  for (int i = 0; i <= 20; ++i) c.DrawTo(i / 20.0, (i % 5) / 5.0);
  c.SetFillColor(clBlue);
  c.Rectangle(0.2, 0.2, 0.4, 0.4);
  // The crosshair is a setting, not an item. Fill leaves 22 items, 21 line points and one
  // rectangle, and the tests below rely on that number.
  c.CrossHair(1).SetMode(chBoth);
  c.CrossHair(1).SetPos(0.5, 0.5);
}

}  // namespace

TEST(RChartPublished, ValuesAfterCreation) {
  TAppGuard app;
  TRChart c(nullptr);
  EXPECT_EQ(c.Width(), 280);
  EXPECT_EQ(c.Height(), 200);
  EXPECT_TRUE(c.SuppressPaint());
  // Reading the size and the other properties must not create the window as a side effect, since
  // its creation is what turns painting on for this class.
  EXPECT_FALSE(c.HandleAllocated());
  EXPECT_EQ(c.Align(), alNone);
  EXPECT_TRUE(c.Visible());
  EXPECT_FALSE(c.ShowHint());
  EXPECT_EQ(c.PopupMenu(), nullptr);
  EXPECT_TRUE(c.StyleElements() == TStyleElements{});

  EXPECT_EQ(c.AllocSize(), 1000);
  EXPECT_TRUE(c.AutoRedraw());
  EXPECT_FALSE(c.AvoidDuplicateMarks());
  EXPECT_EQ(c.MinDupMarkDist(), 1);
  EXPECT_EQ(c.MarginLeft(), 50);
  EXPECT_EQ(c.MarginRight(), 20);
  EXPECT_EQ(c.MarginTop(), 20);
  EXPECT_EQ(c.MarginBottom(), 40);
  EXPECT_EQ(c.ShadowWidth(), 0);
  EXPECT_EQ(c.ShadowStyle(), ssFlying);
  EXPECT_EQ(c.ShadowColor(), clGrayText);
  EXPECT_EQ(c.ShadowBakColor(), clBtnFace);
  EXPECT_EQ(c.BackGroundImg().Name(), "");
  EXPECT_EQ(c.BackGroundImg().FillMode(), bfStretch);
  EXPECT_EQ(c.BackGroundImg().AreaMode(), bamNone);
  EXPECT_EQ(c.ClassDefault(), 0);
  EXPECT_EQ(c.GridStyle(), gsNone);
  EXPECT_EQ(c.GridDx(), 0);
  EXPECT_EQ(c.GridDy(), 0);
  EXPECT_EQ(c.GridColor(), clBlack);
  EXPECT_FALSE(c.Isometric());
  EXPECT_EQ(c.DataColor(), clBlack);
  EXPECT_EQ(c.PenStyle(), psSolid);
  EXPECT_EQ(c.LineWidth(), 1);
  EXPECT_EQ(c.FillColor(), 0xC0C0C0u);
  EXPECT_EQ(c.TextBkColor(), 0xC0C0C0u);
  EXPECT_EQ(c.ChartFrameColor(), clBlack);
  EXPECT_EQ(c.ChartColor(), clWhite);
  EXPECT_EQ(c.WindColor(), clBtnFace);
  for (int32_t layer : {1, 2}) {
    EXPECT_EQ(c.JointLayers().MasterX(layer), layer);
    EXPECT_EQ(c.JointLayers().MasterY(layer), layer);
  }
  EXPECT_EQ(c.ChartCaption(), "");
  EXPECT_EQ(c.CaptionPosX(), 0);
  EXPECT_EQ(c.CaptionPosY(), -16);
  EXPECT_EQ(c.CaptionAlignment(), taRightJustify);
  EXPECT_EQ(c.CaptionAnchorHoriz(), cahChartRight);
  EXPECT_EQ(c.CaptionAnchorVert(), cavChartTop);
  EXPECT_EQ(c.CaptionTrim(), 100);
  for (int32_t k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    const TCrossHair& ch = c.CrossHair(k);
    EXPECT_EQ(ch.PosX(), 0);
    EXPECT_EQ(ch.PosY(), 0);
    // Crosshair 1 belongs to layer 1, while 2, 3 and 4 all start on layer 2.
    EXPECT_EQ(ch.Layer(), k < 2 ? 1 : 2);
    EXPECT_EQ(ch.Color(), clRed);
    EXPECT_EQ(ch.Mode(), chOff);
    EXPECT_EQ(ch.LineType(), psDashDotDot);
    EXPECT_EQ(ch.LineWid(), 1);
  }
  EXPECT_EQ(c.MouseAction(), maNone);
  EXPECT_TRUE(c.MouseCursorFixed());
  EXPECT_EQ(c.MouseTraceColor(), clWhite);
  EXPECT_TRUE(c.MouseTraceInvert());
  EXPECT_EQ(c.PanGridDx(), 1);
  EXPECT_EQ(c.PanGridDy(), 1);
  EXPECT_EQ(c.PanGridOffsX(), 0);
  EXPECT_EQ(c.PanGridOffsY(), 0);
  EXPECT_EQ(c.Scale1X().RangeLow(), 0);
  EXPECT_EQ(c.Scale1X().RangeHigh(), 1);
  EXPECT_EQ(c.Scale1X().ScaleLocation(), slBottom);
  EXPECT_EQ(c.Scale1Y().ScaleLocation(), slLeft);
  EXPECT_EQ(c.StandardLayout(), rcl_X1Bottom_Y1Left);
  EXPECT_EQ(c.UseDataOf(), nullptr);
  EXPECT_EQ(c.DataUsersNum(), 0);
  EXPECT_EQ(c.TextFont().Name(), c.Font().Name());
  EXPECT_EQ(c.TextFont().Size(), c.Font().Size());
  EXPECT_TRUE(c.TextFont().Style() == c.Font().Style());
  // The two fonts start with equal settings but are separate objects, so changing one later need
  // not alter the other.
  EXPECT_NE(&c.TextFont(), &c.Font());
  EXPECT_EQ(c.TextBkStyle(), tbClear);
  EXPECT_EQ(c.TextAlignment(), taCenter);

  // One handler set by the constructor would make the whole chain true, so this single check
  // covers the full list.
  EXPECT_FALSE(c.OnMouseMoveInChart || c.OnMouseEnter || c.OnMouseLeave || c.OnZoomPan || c.OnRubberBand ||
               c.OnSelectRect || c.OnCrossHairMove || c.OnBeforeCrossHairMove || c.OnTextLabelMove ||
               c.OnScaleTickDrawn || c.OnBeforeTickLabel || c.OnBeforeRenderData || c.OnDataRendered ||
               c.OnScalesRendered || c.OnBeforeRenderChartItem || c.OnBeforeRenderText);
  EXPECT_EQ(c.NumItems(), 0);
  // An empty chart still reports one tkNone entry although NumItems is 0, so a sum of ItemCount
  // over the kinds is not the number of items.
  EXPECT_EQ(c.ItemCount(tkNone), 1);
}

TEST(RChartPublished, PaintsOnlyOnceItsWindowExists) {
  TAppGuard app;
  TTempDir tmp;
  // The same life for both kinds of chart: a plain chart created in code
  // never paints, a published one from its first paint message on.
  for (bool published : {false, true}) {
    SCOPED_TRACE(published ? "TRChart" : "TCustomRChart");
    // Both branches convert to a pointer to the base class, so the rest of the loop runs the same
    // calls on either kind and any difference comes from the object itself.
    std::unique_ptr<TCustomRChart> c =
        published ? std::make_unique<TRChart>(nullptr) : std::make_unique<TCustomRChart>(nullptr);
    int renders = 0;
    // Runs once per rendering of the data, which makes the counter show real drawing, whichever
    // call caused it.
    c->OnBeforeRenderData = [&](TObject*, TCanvas&, int32_t, int32_t) { ++renders; };
    Fill(*c);
    c->SetChartColor(clYellow);  // repaints under AutoRedraw, when painting is allowed
    c->SetRange(1, 0, 0, 2, 2);
    c->ShowGraf();
    c->ClearAnnotations();
    c->SaveData(tmp.Path("d.dat"));
    // The 21 points and the rectangle come back from the file. ClearAnnotations took none of them
    // away, because Fill adds its items outside annotation mode.
    EXPECT_EQ(c->LoadData(tmp.Path("d.dat"), false), 22);
    EXPECT_EQ(renders, 0);
    EXPECT_FALSE(c->HandleAllocated());
    // The first paint message makes the window, then paints: only the
    // published chart draws.
    c->Repaint();
    EXPECT_TRUE(c->HandleAllocated());
    // Having a window is not enough to paint: the plain chart has one by now and still keeps
    // SuppressPaint set.
    EXPECT_EQ(c->SuppressPaint(), !published);
    EXPECT_EQ(renders, published ? 1 : 0);
  }
  // Creating the window on its own enables painting without painting.
  TRChart c(nullptr);
  int renders = 0;
  c.OnBeforeRenderData = [&](TObject*, TCanvas&, int32_t, int32_t) { ++renders; };
  c.HandleNeeded();
  EXPECT_FALSE(c.SuppressPaint());
  EXPECT_EQ(renders, 0);
  // Nothing was drawn when the window appeared, so this explicit call makes the first and only
  // rendering.
  c.ShowGraf();
  EXPECT_EQ(renders, 1);
}

TEST(RChartPublished, WritingTextFontCopiesTheSettings) {
  TAppGuard app;
  TRChart c(nullptr);
  // The address is kept to show that the setter writes into the chart's existing font object.
  // Pointers and references taken before SetTextFont therefore stay usable.
  const TFont* own = &c.TextFont();
  TFont f;
  f.SetName("DejaVu Serif");
  f.SetSize(17);
  f.SetColor(clGreen);
  f.SetStyle({fsBold, fsItalic});
  c.SetTextFont(f);
  EXPECT_EQ(&c.TextFont(), own);
  EXPECT_EQ(c.TextFont().Name(), "DejaVu Serif");
  EXPECT_EQ(c.TextFont().Size(), 17);
  EXPECT_EQ(c.TextFont().Color(), clGreen);
  EXPECT_TRUE(c.TextFont().Style() == (TFontStyles{fsBold, fsItalic}));
  f.SetSize(5);  // a copy, not a reference
  EXPECT_EQ(c.TextFont().Size(), 17);
}

TEST(RChartPublished, OperationsAreTheChartsOwn) {
  TAppGuard app;
  // The published chart and a plain one, built and asked alike, agree.
  TRChart p(nullptr);
  TCustomRChart b(nullptr);
  // The cast gives both list elements the type TCustomRChart*, without which the list's type could
  // not be deduced. Removing item 3 from each chart also checks that the later items take the same
  // indices in both.
  for (TCustomRChart* c : {static_cast<TCustomRChart*>(&p), &b}) {
    Fill(*c);
    c->Text(0.5, 0.5, 10, "a label longer than fifteen bytes");
    c->SetRange(1, -1, -1, 2, 2);
    c->RemoveItem(3);
  }
  ASSERT_EQ(p.NumItems(), b.NumItems());
  for (int32_t i = 0; i < p.NumItems(); ++i) {
    EXPECT_EQ(p.DataContainer(i).x, b.DataContainer(i).x);
    EXPECT_EQ(p.DataContainer(i).ItemKind, b.DataContainer(i).ItemKind);
  }
  int32_t px, py, bx, by;
  p.R2M(1, 0.3, 0.7, px, py);
  b.R2M(1, 0.3, 0.7, bx, by);
  EXPECT_EQ(px, bx);
  EXPECT_EQ(py, by);
  double pd, bd;
  // The last argument receives the distance. The doubles may be compared exactly because both
  // charts do the same arithmetic on the same values.
  EXPECT_EQ(p.FindNearestItemReal(0.5, 0.5, tkEverything, 255, pd), b.FindNearestItemReal(0.5, 0.5, tkEverything, 255, bd));
  EXPECT_EQ(pd, bd);
  EXPECT_EQ(p.SearchDataItem(0, 0, 0, 255, tkText), b.SearchDataItem(0, 0, 0, 255, tkText));
  // SearchDataItem returns the item's index, which DataLongText turns back into the complete
  // string.
  EXPECT_EQ(p.DataLongText(p.SearchDataItem(0, 0, 0, 255, tkText)), "a label longer than fifteen bytes");
  TBitmap pb, bb;
  p.CopyToBitmap(pb, false);
  b.CopyToBitmap(bb, false);
  EXPECT_TRUE(SamePixels(pb, bb));
  // Assign takes the other chart's items and settings.
  TRChart q(nullptr);
  q.Assign(&b);
  EXPECT_EQ(q.NumItems(), b.NumItems());
  EXPECT_EQ(q.ChartCaption(), "Published");
}

TEST(RChartPublished, CopiesMatchThePaintedImagesAndLeaveThemAlone) {
  TAppGuard app;
  TRChart c(nullptr);
  Fill(c);
  // The window must exist before Paint, as painting is suppressed until then and the two bitmaps
  // read next come from that paint.
  c.HandleNeeded();
  c.Paint();
  TBitmap chartImage, plotImage;
  // Real copies are needed here. The last checks compare the chart's own bitmaps with these, and a
  // mere reference would be compared with itself.
  chartImage.CopyFrom(c.ChartBitmap());
  plotImage.CopyFrom(c.PlotBitmap());

  TBitmap whole, area, bare, bw;
  c.CopyToBitmap(whole, false);
  c.CopyToBitmapDAOnly(area, false);
  // The third argument leaves the crosshairs out; the calls without it include them.
  c.CopyToBitmap(bare, false, false);
  c.CopyToBitmap(bw, true);
  // The whole picture is the control as shown (crosshair included); the plot
  // area is its part inside the margins.
  EXPECT_TRUE(SamePixels(whole, chartImage));
  EXPECT_EQ(area.Width(), plotImage.Width());
  EXPECT_EQ(area.Height(), plotImage.Height());
  // Looks at every seventh pixel in each direction. With the default margins, area (0, 0) must
  // equal whole (50, 20). ASSERT ends the test at the first mismatch instead of reporting
  // hundreds.
  for (int32_t y = 0; y < area.Height(); y += 7)
    for (int32_t x = 0; x < area.Width(); x += 7)
      ASSERT_EQ(area.GetPixel(x, y), whole.GetPixel(x + c.MarginLeft(), y + c.MarginTop())) << x << "," << y;
  // Without crosshairs only the crosshair's pixels differ.
  EXPECT_FALSE(SamePixels(bare, whole));
  // The data line is red as well, like the crosshair's default colour, so the count can only be
  // expected to drop, not to reach zero.
  EXPECT_LT(CountPixels(bare, clRed), CountPixels(whole, clRed));
  // Black and white: no red or blue items.
  EXPECT_GT(CountPixels(whole, clBlue), 0);
  EXPECT_EQ(CountPixels(bw, clBlue), 0);
  // The images of the last paint, which crosshair moves reuse, are untouched.
  EXPECT_TRUE(SamePixels(c.ChartBitmap(), chartImage));
  EXPECT_TRUE(SamePixels(c.PlotBitmap(), plotImage));

  // A chart that never painted copies the same picture.
  TCustomRChart hidden(nullptr);
  // No window is created for this chart, so the copy has to render the picture itself and cannot
  // lean on an earlier paint.
  Fill(hidden);
  TBitmap fresh;
  hidden.CopyToBitmap(fresh, false);
  EXPECT_TRUE(SamePixels(fresh, whole));
}

TEST(RChartPublished, FilesClipboardAndMetafiles) {
  TAppGuard app;
  TTempDir tmp;
  TRChart c(nullptr);
  Fill(c);
  TBitmap whole, area;
  c.CopyToBitmap(whole, false);
  // Taken without crosshairs, to match the flags of the clipboard copy it is compared with below.
  c.CopyToBitmapDAOnly(area, false, false);

  c.CopyToBMP(tmp.Path("chart.png"), false);  // BMP whatever the name says
  {
    std::ifstream f(tmp.Path("chart.png"), std::ios::binary);
    // The extra parentheses keep the compiler from reading this line as a function declaration;
    // the empty braces stand for the end-of-stream iterator.
    const std::string bytes((std::istreambuf_iterator<char>(f)), {});
    ASSERT_GT(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    TBitmap back;
    DecodeImage(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), TImageFileKind::Bmp, back);
    EXPECT_TRUE(SamePixels(back, whole));
  }
  EXPECT_THROW(c.CopyToBMP(tmp.Path("no/such/folder/x.bmp"), false), EFCreateError);

  c.CopyToClipboard(false);
  TBitmap clip;
  ASSERT_TRUE(Clipboard().GetBitmap(clip));
  EXPECT_TRUE(SamePixels(clip, whole));
  c.CopyToClipboardDAOnly(false, false);
  // The same bitmap receives the second picture. Had the clipboard kept the first one, the sizes
  // would differ and the comparison would fail.
  ASSERT_TRUE(Clipboard().GetBitmap(clip));
  EXPECT_TRUE(SamePixels(clip, area));

  // The unary plus turns each lambda into a plain function pointer. Both then have one type, which
  // the list in the loop requires.
  for (auto op : {+[](TRChart& r, const std::string&) { r.CopyToClipboardWMF(false); },
                  +[](TRChart& r, const std::string& n) { r.CopyToWMF(n, false); }}) {
    try {
      op(c, tmp.Path("chart.wmf"));
      ADD_FAILURE() << "no exception";
    } catch (const EQELRChartError& e) {
      EXPECT_STREQ(e.what(), "Metafiles are not supported");
    }
  }
  // The refused call must not leave an empty file behind.
  EXPECT_FALSE(std::ifstream(tmp.Path("chart.wmf")).good());
  Clipboard().Clear();
}

TEST(RChartPublished, Printing) {
  TAppGuard app;
  TRChart c(nullptr);
  Fill(c);
  TBitmap whole;
  c.CopyToBitmap(whole, false);
  TPrinter& printer = Printer();
  printer.SetResolution(192);  // two printer pixels per screen pixel at ScaleF 1

  int32_t x = 10, y = 20;
  // With no document open the call throws before it advances the position, so x still holds 10.
  EXPECT_THROW(c.CopyToOpenPrinter(x, y, 1, false), EPrinter);
  EXPECT_EQ(x, 10);

  printer.BeginDoc();
  // The position is passed by reference and moved past the copy's far corner: 3 times 280 by 200
  // pixels takes (10, 20) to (850, 620).
  c.CopyToOpenPrinter(x, y, 1.5, false);  // 3 printer pixels per screen pixel
  EXPECT_EQ(x, 10 + 3 * 280);
  EXPECT_EQ(y, 20 + 3 * 200);
  // The second copy starts at the left edge in row 620, directly below the first, so the two do
  // not overlap on the page.
  int32_t x2 = 0, y2 = y;
  c.CopyToOpenPrinter(x2, y2, -4, false);  // counts as 1
  EXPECT_EQ(x2, 2 * 280);
  EXPECT_EQ(y2, y + 2 * 200);
  printer.EndDoc();
  ASSERT_EQ(printer.PageCount(), 1);
  const TBitmap& page = printer.Page(0);
  for (int32_t sy : {5, 50, 100, 150, 195})
    for (int32_t sx : {5, 60, 140, 200, 275}) {
      // Each screen pixel becomes a 3 by 3 block, and the added 1 picks its centre: screen (5, 5)
      // is read at page (26, 36). In the 2 by 2 blocks of the second copy it picks the lower right
      // pixel.
      EXPECT_EQ(page.GetPixel(10 + 3 * sx + 1, 20 + 3 * sy + 1), whole.GetPixel(sx, sy)) << sx << "," << sy;
      EXPECT_EQ(page.GetPixel(2 * sx + 1, y + 2 * sy + 1), whole.GetPixel(sx, sy)) << sx << "," << sy;
    }

  // PrintIt opens and ends its own job. The page count is 1 again, not 2, so the new job has
  // replaced the earlier page.
  c.PrintIt(1, true);
  ASSERT_EQ(printer.PageCount(), 1);
  EXPECT_FALSE(printer.Printing());
  EXPECT_EQ(CountPixels(printer.Page(0), clBlue), 0);  // black and white
  printer.BeginDoc();
  EXPECT_THROW(c.PrintIt(1, false), EPrinter);  // a job is running already
  // Printer() is shared by its users, so the open job is ended and the resolution of 192 is not
  // left behind.
  printer.Abort();
  printer.SetResolution(300);
}
