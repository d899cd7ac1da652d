// The report list's drawing: pixels probed where the layout puts row
// colours, check boxes, marks and the sort arrow; the texts drawn (masked,
// shortened, in lines); the empty message and the line between rows; and a
// golden picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "qel/controls/Qel_replist.h"
#include "qel/controls/tests/ReplistView.h"
#include "qel/controls/tests/Pictures.h"
#include "qel/platform/CanvasRecorder.h"

using namespace qel;
using replist_test::TViewOnForm;

namespace {

// A view without border, so that the cell area starts at (0, 0).
struct TDrawn : TViewOnForm {
  TBitmap Picture;
  TDrawn() : TViewOnForm(400, 260) { V->SetBorderStyle(bsNone); }
  TColor At(int32_t X, int32_t Y) {
    V->PaintTo(Picture);
    return Picture.GetPixel(X, Y);
  }
  // The texts drawn by the next paint.
  std::vector<const TCanvasRecord*> Texts(TCanvasRecorder& Rec) {
    Rec.Clear();
    V->Repaint();
    std::vector<const TCanvasRecord*> t = Rec.Calls(TCanvasOp::TextRect);
    for (const TCanvasRecord* r : Rec.Calls(TCanvasOp::TextOut)) t.push_back(r);
    return t;
  }
  bool Drew(TCanvasRecorder& Rec, const std::string& Text) {
    for (const TCanvasRecord* r : Texts(Rec))
      if (r->Text == Text) return true;
    return false;
  }
};

TColor RGB(TColor C) { return ColorToRGB(C); }

}  // namespace

TEST(ReportListDraw, RowColours) {
  TDrawn d;
  TReportListView& v = *d.V;
  v.SetNrRows(7);
  v.SetRowColPattern(2);
  auto back = [&](int32_t Row) {
    const TRect r = v.CellRect(1, Row);
    return d.At(r.Left + 1, r.Top + 1);
  };
  const TColor shaded = v.ColorBkgdShaded(), plain = v.ColorBkgdNormal();
  const std::vector<TColor> bands{shaded, shaded, plain, plain, shaded, shaded, plain};
  for (int32_t r = 1; r <= 7; ++r) EXPECT_EQ(back(r), bands[static_cast<size_t>(r - 1)]) << r;
  v.SetRowColPattern(0);
  EXPECT_EQ(back(1), plain);

  // Selection, highlight and the disabled state.
  v.SetColorSelectedBoth(clYellow);
  v.SetColorSelectedCol(clAqua);
  v.SetRowSelected(1, true);
  EXPECT_EQ(back(1), v.ColorSelectedRow());
  v.SetColumnSelected(2, true);
  EXPECT_EQ(back(1), clYellow);
  EXPECT_EQ(back(2), clAqua);
  v.SetHighLightRow(3);
  EXPECT_EQ(back(3), v.ColorHigh());
  v.SetRowEnabled(3, false);
  v.SetRowSelected(3, true);
  EXPECT_EQ(back(3), v.ColorDisabledBkgd());
  // A fixed first column takes the header colour and a raised frame.
  v.SetFixedFirstColumn(true);
  const TRect f = v.CellRect(0, 4);
  EXPECT_EQ(d.At(f.Left + 2, f.Top + 2), RGB(v.ColorColumnHd()));
  EXPECT_EQ(d.At(f.Left, f.Top + 3), clWhite);
  EXPECT_EQ(d.At(f.Right - 1, f.Top + 3), clGray);
  // The cells cover the grid lines between them.
  EXPECT_EQ(d.At(v.CellRect(2, 5).Right, v.CellRect(2, 5).Top + 3), RGB(v.ColorBkgdNormal()));
  EXPECT_EQ(d.At(v.CellRect(2, 5).Left + 3, v.CellRect(2, 5).Bottom), RGB(v.ColorBkgdNormal()));
}

TEST(ReportListDraw, CheckBoxesAndMarks) {
  TDrawn d;
  TReportListView& v = *d.V;
  v.SetNrRows(3);
  v.SetColumnCheckMode(1, cmBox);
  v.SetColumnCheckMode(2, cmRadio);
  v.SetElem(1, 1, "a");
  v.SetElemChecked(1, 1, true);
  v.SetElemChecked(2, 2, true);
  v.SetColorText(clBlack);
  const TRect c1 = v.CellRect(0, 1), c2 = v.CellRect(0, 2);
  const int32_t L = c1.Left, T = c1.Top;
  // The box and the tick: lines (L+6, T+8+i)-(L+9, T+11+i) and (L+8, T+10+i)-(L+13, T+5+i).
  EXPECT_EQ(d.At(L + 4, T + 4), RGB(clBtnShadow));
  EXPECT_EQ(d.At(L + 14, T + 14), RGB(clBtnShadow));
  EXPECT_EQ(d.At(L + 6, T + 8), clBlack);
  EXPECT_EQ(d.At(L + 8, T + 10), clBlack);
  EXPECT_EQ(d.At(L + 12, T + 6), clBlack);
  EXPECT_EQ(d.At(L + 10, T + 6), v.ColorBkgdShaded());
  // An empty cell shows an empty box while empty boxes show.
  EXPECT_EQ(d.At(c2.Left + 4, c2.Top + 4), RGB(clBtnShadow));
  EXPECT_EQ(d.At(c2.Left + 9, c2.Top + 9), v.ColorBkgdNormal());
  v.SetShowEmptyCheckBoxes(false);
  EXPECT_EQ(d.At(c2.Left + 4, c2.Top + 4), v.ColorBkgdNormal());
  v.SetShowEmptyCheckBoxes(true);
  // Read-only marks: the tick without the box.
  v.SetCheckMarksReadOnly(true);
  EXPECT_EQ(d.At(L + 4, T + 4), v.ColorBkgdShaded());
  EXPECT_EQ(d.At(L + 6, T + 8), clBlack);
  v.SetCheckMarksReadOnly(false);
  // The radio dot: lines (L+8, T+7)-(L+11, T+7), (L+7, T+8..10)-(L+12, ...), (L+8, T+11)-(L+11, T+11).
  const TRect r2 = v.CellRect(1, 2);
  EXPECT_EQ(d.At(r2.Left + 8, r2.Top + 7), clBlack);
  EXPECT_EQ(d.At(r2.Left + 11, r2.Top + 9), clBlack);
  EXPECT_EQ(d.At(r2.Left + 12, r2.Top + 9), v.ColorBkgdNormal());
  EXPECT_EQ(d.At(r2.Left + 10, r2.Top + 11), clBlack);
  EXPECT_EQ(d.At(r2.Left + 10, r2.Top + 6), v.ColorBkgdNormal());
  // A disabled control draws its marks in the inactive caption colour.
  v.SetEnabled(false);
  EXPECT_EQ(d.At(L + 6, T + 8), RGB(clInactiveCaption));
  EXPECT_EQ(d.At(L + 4, T + 4), RGB(clInactiveCaption));
}

TEST(ReportListDraw, TextsMaskedShortenedAndInLines) {
  TDrawn d;
  TReportListView& v = *d.V;
  TCanvasRecorder rec(v.Canvas());
  v.SetNrRows(2);
  v.SetElem(1, 1, "secret");
  v.SetColumnIsPwd(1, true);
  EXPECT_TRUE(d.Drew(rec, "******"));
  EXPECT_FALSE(d.Drew(rec, "secret"));
  // A password column that holds check marks keeps its mark.
  v.SetColumnCheckMode(1, cmBox);
  v.SetElemChecked(1, 1, true);
  EXPECT_TRUE(d.Drew(rec, "******"));
  EXPECT_EQ(d.At(v.CellRect(0, 1).Left + 6, v.CellRect(0, 1).Top + 8), v.ColorText());
  v.SetElem(1, 2, "hidden");  // unchecked: masked, and no tick from the mask
  EXPECT_FALSE(d.Drew(rec, "hidden"));
  EXPECT_NE(d.At(v.CellRect(0, 2).Left + 6, v.CellRect(0, 2).Top + 8), v.ColorText());

  // Too wide: "..." after the first n characters, or between the first and
  // the last n when right-aligned; n = length * room / width - 4.
  const std::string longText = "abcdefghijklmnopqrstuvwxyz0123456789";
  v.SetElem(2, 1, longText);
  v.SetColWidths(2, 80);
  v.Canvas().Font().Assign(&v.Font());
  const int32_t tw = v.Canvas().TextWidth(longText.substr(1));
  const int32_t room = 80 + 1 - 10;
  const auto n = static_cast<size_t>(std::nearbyint(static_cast<double>(longText.size()) * room / tw - 4));
  EXPECT_TRUE(d.Drew(rec, longText.substr(0, n) + "..."));
  v.SetColumnAlignment(2, taRightJustify);
  EXPECT_TRUE(d.Drew(rec, "a..." + longText.substr(longText.size() - n)));

  // Names and the common header in lines.
  v.SetHeader(3, "two\nlines");
  v.SetCommonHeaderVisible(true);
  v.SetCommonHeaderHeight(40);
  v.SetCommonHeader("upper\nlower");
  const auto texts = d.Texts(rec);
  int32_t yTwo = -1, yLines = -1, yUpper = -1, yLower = -1;
  for (const TCanvasRecord* r : texts) {
    if (r->Text == "two") yTwo = r->Points[2].Y;
    if (r->Text == "lines") yLines = r->Points[2].Y;
    if (r->Text == "upper") yUpper = r->Points[2].Y;
    if (r->Text == "lower") yLower = r->Points[2].Y;
  }
  const int32_t h = v.Canvas().TextHeight("two\nlines");
  EXPECT_EQ(yLines - yTwo, h);
  EXPECT_EQ(yLower - yUpper, v.Canvas().TextHeight("upper\nlower"));
  EXPECT_EQ(yUpper, v.CellRect(0, 0).Top + 2);
}

TEST(ReportListDraw, SortArrow) {
  TDrawn d;
  TReportListView& v = *d.V;
  TCanvasRecorder rec(v.Canvas());
  v.SetNrRows(3);
  v.SetHeader(2, "Nm");
  v.Sort(2, 0, true);
  v.Canvas().Font().Assign(&v.Font());
  const TRect h = v.CellRect(1, 0);
  const int32_t width = v.ColWidths(2);
  const int32_t m = h.Top + 2 + v.Canvas().TextHeight("Nm") / 2;
  int32_t x = h.Left + 4 + std::min(v.Canvas().TextWidth("Nm") + 10, width - 12);
  // Up: grey (x-4, m+3)-(x, m-3), white (x, m-3)-(x+4, m+3)-(x-4, m+3).
  EXPECT_EQ(d.At(x, m - 3), clWhite);
  EXPECT_EQ(d.At(x, m + 3), clWhite);
  EXPECT_EQ(d.At(x - 4, m + 3), clGray);
  EXPECT_EQ(d.At(x - 2, m), clGray);
  // Down: white (x+4, m-3)-(x, m+3), grey (x, m+3)-(x-4, m-3)-(x+4, m-3).
  v.Sort(2, 0, false);
  EXPECT_EQ(d.At(x + 4, m - 3), clWhite);
  EXPECT_EQ(d.At(x, m - 3), clGray);
  EXPECT_EQ(d.At(x, m + 3), clGray);
  EXPECT_EQ(d.At(x + 2, m), clWhite);
  // Centred beside a long name: at most 12 pixels from the right edge.
  v.SetHeader(2, "a very long column name");
  v.SetColumnAlignment(2, taCenter);
  int32_t tw = -1;
  for (const TCanvasRecord* r : d.Texts(rec))
    if (r->Text.find("...") != std::string::npos) tw = v.Canvas().TextWidth(r->Text);
  ASSERT_GT(tw, 0);
  const int32_t a = (width - 10) / 2 + tw / 2 + 10;
  EXPECT_GT(a, width - 12);
  x = h.Left + 4 + width - 12;
  EXPECT_EQ(d.At(x, m - 3), clGray);
  EXPECT_EQ(d.At(x + 4, m - 3), clWhite);
}

TEST(ReportListDraw, EmptyMessageAndRowIndicator) {
  TDrawn d;
  TReportListView& v = *d.V;
  TCanvasRecorder rec(v.Canvas());
  v.SetNrRows(0);
  v.SetColor(clWhite);
  v.SetEmptyMessage("no data|yet");
  v.SetColorEmptyMsg(clRed);
  std::vector<TPoint> at;
  for (const TCanvasRecord* r : d.Texts(rec))
    if (r->Text == "no data" || r->Text == "yet") at.push_back(r->Points[0]);
  ASSERT_EQ(at.size(), 2u);
  const int32_t H = 20, th = v.Canvas().TextHeight("no data|yet"), height = v.CellArea().Height();
  const int32_t y1 = (H - 2 * th) - 2 + (height - (H - 2 * th)) / 2;
  EXPECT_EQ(at[0].Y, y1);
  EXPECT_EQ(at[1].Y, y1 + th);
  EXPECT_EQ(at[0].X, (v.CellArea().Width() - v.Canvas().TextWidth("no data")) / 2);
  // Below the headers the list is the control's colour.
  EXPECT_EQ(d.At(v.Width() / 2, height - 5), clWhite);

  // The line above row k, or below the last row for k = NrOfRows + 1.
  v.SetNrRows(5);
  const int32_t rowH = v.DefaultRowHeight() + 1;
  v.SetInterRowIndicatorPos(6);
  EXPECT_EQ(d.At(30, H + 5 * rowH), clRed);
  v.SetInterRowIndicatorPos(2);
  EXPECT_EQ(d.At(30, H + rowH), clRed);
  EXPECT_NE(d.At(30, H + 5 * rowH), clRed);
  for (const int32_t k : {7, -1}) {
    v.SetInterRowIndicatorPos(k);
    d.At(0, 0);
    for (int32_t y = 0; y < v.Height(); ++y) ASSERT_NE(d.Picture.GetPixel(30, y), clRed) << k << " " << y;
  }
}

TEST(ReportListDraw, RenderHookAndSuppressedPainting) {
  TDrawn d;
  TReportListView& v = *d.V;
  v.SetNrRows(2);
  v.SetElem(1, 1, "text");
  std::vector<std::string> seen;
  v.OnBeforeRenderCell = [&](TObject*, int32_t Col, int32_t Row, TColor& Pen, TColor& Brush, TColor& Font,
                             TFontStyles&, std::string& Text) {
    seen.push_back(std::to_string(Col) + "," + std::to_string(Row) + ":" + Text);
    if (Col == 1 && Row == 1) {
      Brush = clLime;
      Pen = clLime;
      Font = clRed;
    }
  };
  const TRect c = v.CellRect(0, 1);
  EXPECT_EQ(d.At(c.Left + 1, c.Top + 1), clLime);
  EXPECT_NE(std::find(seen.begin(), seen.end(), "1,1:text"), seen.end());
  int drawn = 0;
  v.OnDrawCell = [&](TObject*, int32_t, int32_t, const TRect& R, TGridDrawState) {
    ++drawn;
    EXPECT_GE(R.Left, 4);
  };
  v.SetSuppressPaint(true);
  const int64_t paints = v.PaintCount();
  v.SetElem(1, 1, "changed");
  Application().ProcessMessages();
  EXPECT_EQ(drawn, 0);
  v.SetSuppressPaint(false);
  Application().ProcessMessages();
  EXPECT_GT(v.PaintCount(), paints);
  EXPECT_GT(drawn, 0);
}

TEST(ReportListDraw, GoldenPicture) {
  TViewOnForm f(360, 200);
  TReportListView& v = *f.V;
  v.SetNrCols(4);
  v.SetNrRows(6);
  v.SetCommonHeaderVisible(true);
  v.SetCommonHeader("Samples\nweek 12");
  v.SetCommonHeaderHeight(34);
  v.SetRowColPattern(2);
  const std::vector<std::string> names{"Sample", "Mass / g", "OK", "Key"};
  for (int32_t c = 1; c <= 4; ++c) v.SetHeader(c, names[static_cast<size_t>(c - 1)]);
  v.SetColumnCheckMode(3, cmBox);
  v.SetColumnIsPwd(4, true);
  v.SetColumnAlignment(2, taRightJustify);
  const std::vector<std::vector<std::string>> rows{{"Quartz sand", "12.40", "", "k1"},
                                                   {"Calcite", "3.05", "", "k2"},
                                                   {"Feldspar from the northern quarry", "120.75", "", "k3"},
                                                   {"Gypsum", "0.50", "", ""},
                                                   {"Halite", "7.25", "", "k5"},
                                                   {"Olivine", "44.10", "", "k6"}};
  for (int32_t r = 1; r <= 6; ++r)
    for (int32_t c = 1; c <= 4; ++c) v.SetElem(c, r, rows[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)]);
  v.SetElemChecked(3, 1, true);
  v.SetElemChecked(3, 3, true);
  v.SetColWidths(1, 130);
  v.SetColWidths(2, 80);
  v.SetColWidths(3, 40);
  v.SetColWidths(4, 70);
  v.SetRowSelected(2, true);
  v.SetRowEnabled(5, false);
  v.Sort(1, 0, true);
  v.SetInterRowIndicatorPos(4);
  TBitmap picture;
  v.PaintTo(picture);
  widgettest::ExpectGolden(picture, "replist_golden.png");
}
