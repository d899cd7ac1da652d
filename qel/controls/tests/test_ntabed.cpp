// The data-table editor's model, layout and drawing: construction, the
// attribute row and column, counts, widths and precisions, the coupling to
// its table, the texts and colours of every kind of cell (by pixel probes
// against the same text drawn on its own), and a golden picture.
#include <cmath>
#include <limits>
#include <map>
#include <tuple>

#include "qel/controls/tests/NTabEdFixture.h"
#include "qel/controls/tests/Pictures.h"
#include "qel/platform/SysUtils.h"

using namespace qel;

namespace {

// The texts the editor draws, by data cell, as OnBeforeRenderCell sees them.
std::map<std::pair<int, int>, std::string> Texts(TNTabEd& ed) {
  std::map<std::pair<int, int>, std::string> texts;
  ed.OnBeforeRenderCell = [&texts](TObject*, int32_t c, int32_t r, std::string& t, TColor&, TColor&, TFontStyles&) {
    texts[{c, r}] = t;
  };
  TBitmap b;
  ed.Invalidate();
  ed.PaintTo(b);
  ed.OnBeforeRenderCell = nullptr;
  return texts;
}

// Whether the pixels of Clip in Pic are exactly what TextRect(Clip, X, Y,
// Text) draws there with the control's font in Fore, Style, on Back.
::testing::AssertionResult DrawsText(const TBitmap& Pic, const TFont& Font, const TRect& Clip, int32_t X, int32_t Y,
                                     const std::string& Text, TColor Fore, TColor Back, TFontStyles Style = {}) {
  TBitmap ref;
  ref.SetSize(Pic.Width(), Pic.Height());
  TCanvas& c = ref.Canvas();
  c.Font().Assign(&Font);
  c.Font().SetColor(Fore);
  c.Font().SetStyle(Style);
  c.Brush().SetStyle(bsSolid);
  c.Brush().SetColor(Back);
  c.TextRect(Clip, X, Y, Text);
  for (int32_t y = Clip.Top; y < Clip.Bottom; ++y)
    for (int32_t x = Clip.Left; x < Clip.Right; ++x)
      if (Pic.GetPixel(x, y) != ref.GetPixel(x, y))
        return ::testing::AssertionFailure() << "\"" << Text << "\" differs at (" << x << ", " << y << ")";
  return ::testing::AssertionSuccess();
}

// The inside of a header cell, where its text goes.
TRect HeaderClip(const TRect& R) { return TRect(R.Left + 1, R.Top + 1, R.Right - 3, R.Bottom - 1); }

}  // namespace

TEST_F(NTabEdTest, ANewEditorShowsThreeByFourZerosWithTheAttributeColumn) {
  EXPECT_EQ(ed->NrOfColumns(), 3);
  EXPECT_EQ(ed->NrOfRows(), 4);
  EXPECT_EQ(ed->ColCount(), 5);
  EXPECT_EQ(ed->RowCount(), 5);
  EXPECT_EQ(ed->FixedCols(), 2);
  EXPECT_EQ(ed->FixedRows(), 1);
  EXPECT_TRUE(ed->AttribRowVisible());
  EXPECT_FALSE(ed->AttribColVisible());
  EXPECT_EQ(ed->ColWidths(-1), 32);
  EXPECT_EQ(ed->ColWidths(0), 80);
  EXPECT_EQ(ed->ColWidths(1), 64);
  EXPECT_EQ(ed->DefaultRowHeight(), 24);
  for (int c = 1; c <= 3; ++c) {
    EXPECT_EQ(ed->ColName(c), "C-" + std::to_string(c));
    EXPECT_EQ(ed->Precision(c), 3);
  }
  for (int r = 1; r <= 4; ++r) EXPECT_EQ(ed->RowName(r), "R-" + std::to_string(r));
  const auto texts = Texts(*ed);
  ASSERT_EQ(texts.size(), 12u);
  for (const auto& [cell, text] : texts) EXPECT_EQ(text, "0.000");
  // Its private copy and menus exist; nothing is owned twice.
  EXPECT_NE(ed->FindComponent("PopupDTAction"), nullptr);
  EXPECT_NE(ed->FindComponent("PopupHTAction"), nullptr);
}

TEST_F(NTabEdTest, AttributeColumnAndRowComeAndGoWithTheirNeighboursWidths) {
  ed->SetColWidths(1, 50);
  ed->SetColWidths(2, 60);
  ed->SetColWidths(3, 70);
  int layout = 0;
  Count(ed->OnLayoutChanged, layout);
  ed->SetAttribRowVisible(false);
  EXPECT_EQ(layout, 1);
  EXPECT_EQ(ed->ColCount(), 4);
  EXPECT_EQ(ed->FixedCols(), 1);
  EXPECT_EQ(ed->ColWidths(-1), 0);
  // Every data column moved one grid column to the left with its width.
  const TRect c1 = ed->CellRect(1, 1);
  EXPECT_EQ(c1.Width(), 50);
  EXPECT_EQ(ed->CellRect(2, 1).Width(), 60);
  EXPECT_EQ(ed->CellRect(3, 1).Width(), 70);
  EXPECT_EQ(ed->ColWidths(2), 60);
  // Back at the width it was given last.
  ed->SetAttribRowVisible(true);
  EXPECT_EQ(ed->ColCount(), 5);
  EXPECT_EQ(ed->FixedCols(), 2);
  EXPECT_EQ(ed->CellRect(1, 1).Width(), 32);
  EXPECT_EQ(ed->CellRect(4, 1).Width(), 70);
  ed->SetColWidths(-1, 41);
  ed->SetAttribRowVisible(false);
  ed->SetAttribRowVisible(true);
  EXPECT_EQ(ed->ColWidths(-1), 41);

  // The attribute row takes the height of the name row.
  ed->SetRowHeights(0, 30);
  ed->SetRowHeights(2, 40);
  ed->SetAttribColVisible(true);
  EXPECT_EQ(ed->RowCount(), 6);
  EXPECT_EQ(ed->FixedRows(), 2);
  EXPECT_EQ(ed->RowHeights(1), 30);
  EXPECT_EQ(ed->RowHeights(3), 40);  // data row 2 moved down
  EXPECT_EQ(ed->TopRow(), 1);
  ed->SetAttribColVisible(false);
  EXPECT_EQ(ed->RowCount(), 5);
  EXPECT_EQ(ed->RowHeights(2), 40);
  // Writing the same state again changes nothing.
  layout = 0;
  ed->SetAttribColVisible(false);
  EXPECT_EQ(layout, 0);
}

TEST_F(NTabEdTest, CellTextsFollowStatesScalesLabelsAndPrecision) {
  struct TCase {
    TMScaleType Scale;
    double Value;
    uint8_t State;
    int8_t Precision;
    const char* Text;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const TCase cases[] = {
      {stInterval, 3.14159, 0, 3, "3.142"},
      {stInterval, 3.14159, 0, 0, "3"},
      {stInterval, 3.14159, 0, -1, " 3.1E+00"},
      {stInterval, 3.14159, 0, 10, " 3.1E+00"},
      {stInterval, 1e12, 0, 3, " 1.0E+12"},
      {stInterval, nan, 0, 3, "     NAN"},
      {stRatio, -2.5, 0x20 | 0x40, 1, "-2.5"},   // imputed and marked: text as usual
      {stInterval, 5, 0x01, 3, "-nan-"},
      {stInterval, 5, 0x02, 3, ""},
      {stInterval, 5, 0x03, 3, ""},
      {stNominal, 7, 0, 3, "Nominal:7"},
      {stNominal, 0, 0, 3, "Nominal:0"},
      {stNominal, 2, 0, 3, "male"},
      {stNominal, 2.5, 0, 3, "male"},            // halves to even
      {stNominal, 3.5, 0, 3, "Nominal:4"},
      {stNominal, -1, 0, 3, "Nominal:-1"},
      {stNominal, 1e20, 0, 3, "Nominal:1E+20"},  // beyond 64-bit codes: the number itself
      {stOrdinal, 3, 0, 3, "Ordinal:3"},
      {stOrdinal, 2, 0x01, 3, "-nan-"},
  };
  int i = 0;
  for (const TCase& k : cases) {
    SCOPED_TRACE(i++);
    TDataTable& t = *ed->Data();
    t.SetMScaleType(1, k.Scale);
    if (k.Scale == stNominal || k.Scale == stOrdinal) t.SetNominalID(1, 2, "male");
    ed->SetElem(1, 1, k.Value);
    ed->SetCellState(1, 1, k.State);
    ed->SetPrecision(1, k.Precision);
    EXPECT_EQ(Texts(*ed)[std::make_pair(1, 1)], k.Text);
    EXPECT_EQ(ed->CellText(1, 1), k.Text);  // as a printout shows it
  }
  for (auto [c, r] : {std::pair{0, 1}, {1, 0}, {ed->NrOfColumns() + 1, 1}, {1, ed->NrOfRows() + 1}})
    EXPECT_EQ(ed->CellText(c, r), "");
  // NumWidth pads the numbers.
  ed->Data()->SetMScaleType(1, stInterval);
  ed->SetCellState(1, 1, 0);
  ed->SetElem(1, 1, 1.5);
  ed->SetPrecision(1, 2);
  ed->SetNumWidth(8);
  EXPECT_EQ(Texts(*ed)[std::make_pair(1, 1)], "    1.50");
}

TEST_F(NTabEdTest, PrecisionAndNumWidthAreClampedAndAnnounced) {
  int layout = 0;
  Count(ed->OnLayoutChanged, layout);
  const std::tuple<int, int, int> cases[] = {{2, -5, -1}, {2, 12, 10}, {2, 0, 0}, {2, 10, 10}, {2, -1, -1}, {3, 7, 7}};
  for (auto [col, value, stored] : cases) {
    ed->SetPrecision(col, value);
    EXPECT_EQ(ed->Precision(col), stored) << value;
  }
  EXPECT_EQ(layout, 6);
  // Outside the table: ignored, read as 0.
  ed->SetPrecision(0, 5);
  ed->SetPrecision(4, 5);
  EXPECT_EQ(layout, 6);
  EXPECT_EQ(ed->Precision(0), 0);
  EXPECT_EQ(ed->Precision(4), 0);
  EXPECT_EQ(ed->Precision(-7), 0);

  layout = 0;
  for (int w : {0, 21, -3}) ed->SetNumWidth(w);
  EXPECT_EQ(ed->NumWidth(), 1);
  EXPECT_EQ(layout, 3);  // ignored, yet announced
  ed->SetNumWidth(20);
  EXPECT_EQ(ed->NumWidth(), 20);
}

TEST_F(NTabEdTest, GrowingTakesTheLastColumnsPrecisionAndWidth) {
  ed->SetPrecision(3, 1);
  ed->SetPrecision(1, 5);
  ed->SetColWidths(3, 77);
  int setup = 0;
  Count(ed->OnChangeSetup, setup);
  ed->SetNrOfColumns(5);
  EXPECT_EQ(setup, 1);
  EXPECT_EQ(ed->ColCount(), 7);
  for (int c : {4, 5}) {
    EXPECT_EQ(ed->Precision(c), 1);
    EXPECT_EQ(ed->ColWidths(c), 77);
  }
  EXPECT_EQ(ed->Precision(1), 5);
  EXPECT_EQ(ed->ColName(5), "C-5");
  // Shrinking and growing again: the positions keep their precisions.
  ed->SetNrOfColumns(2);
  EXPECT_EQ(ed->ColCount(), 4);
  ed->SetNrOfColumns(3);
  EXPECT_EQ(ed->Precision(3), 3);  // the precision of column 2, the last before
  ed->SetNrOfRows(7);
  EXPECT_EQ(ed->RowCount(), 8);
  ed->Redimension(2, 2);
  EXPECT_EQ(ed->ColCount(), 4);
  EXPECT_EQ(ed->RowCount(), 3);
  // The table growing on its own reaches the grid too.
  ed->Data()->Resize(4, 6);
  EXPECT_EQ(ed->ColCount(), 6);
  EXPECT_EQ(ed->RowCount(), 7);
  EXPECT_EQ(ed->Precision(4), 3);
  // A table of no rows and columns keeps the grid whole.
  ed->Redimension(0, 0);
  EXPECT_EQ(ed->ColCount(), 2);
  EXPECT_EQ(ed->RowCount(), 1);
  Picture();
  ed->Redimension(3, 3);
  EXPECT_EQ(ed->FixedCols(), 2);
  EXPECT_EQ(ed->FixedRows(), 1);
}

TEST_F(NTabEdTest, WidthsHeightsAndAutoSizes) {
  // DefaultColWidth gives every column the width, then the name and
  // attribute columns their own.
  ed->SetColWidths(-1, 45);
  ed->SetDefaultColWidth(50);
  EXPECT_EQ(ed->ColWidths(1), 50);
  EXPECT_EQ(ed->ColWidths(0), 80);
  EXPECT_EQ(ed->ColWidths(-1), 45);
  // Out of range: ignored.
  ed->SetColWidths(9, 10);
  EXPECT_EQ(ed->ColWidths(9), 50);

  TCanvas& c = ed->Canvas();
  c.Font().Assign(&ed->Font());
  ed->SetAttribColVisible(true);
  ed->SetElem(2, 4, 12345.678);  // the last row: the widest text
  ed->SetPrecision(2, 3);
  const int32_t w = ed->AutoColWidth(2, true, 0);
  EXPECT_EQ(w, c.TextWidth("12345.678") + 8);
  EXPECT_EQ(ed->ColWidths(2), w);
  ed->SetColName(2, "A rather long column name");
  EXPECT_EQ(ed->AutoColWidth(2, true, 3), c.TextWidth("A rather long column name") + 11);
  EXPECT_EQ(ed->AutoColWidth(2, false, 0), w);
  EXPECT_EQ(ed->AutoColWidth(-1, true, 0), c.TextWidth("Attrib") + 8);
  EXPECT_EQ(ed->AutoColWidth(-1, false, 0), c.TextWidth("255") + 8);
  EXPECT_EQ(ed->AutoColWidth(0, false, 0), c.TextWidth("999:9999") + 8);
  EXPECT_EQ(ed->AutoColWidth(17, true, -100), 4);
  const int32_t h = ed->AutoRowHeight(2, 1);
  EXPECT_EQ(h, c.TextHeight("9GMg\xc3\x9c$\xc2\xa7[{|") + 3);
  EXPECT_EQ(ed->RowHeights(3), h);  // data row 2 below the attribute row
  ed->AutoRowHeight(-1, 10);
  EXPECT_EQ(ed->RowHeights(1), h + 9);
  // OptimizeRowHeight: after a paint every row has the font's height.
  ed->SetOptimizeRowHeight(true);
  Picture();
  EXPECT_EQ(ed->DefaultRowHeight(), c.TextHeight("9GMg\xc3\x9c$\xc2\xa7[{|") + 4);
}

TEST_F(NTabEdTest, ScrollPositionsAreInDataCoordinates) {
  ed->Redimension(30, 200);
  ed->SetTopRow(50);
  EXPECT_EQ(ed->TopRow(), 50);
  EXPECT_EQ(ed->TCustomGrid::TopRow(), 50);
  ed->SetAttribColVisible(true);
  ed->SetTopRow(60);
  EXPECT_EQ(ed->TCustomGrid::TopRow(), 61);
  ed->SetTopRow(-5);
  EXPECT_EQ(ed->TopRow(), 1);
  ed->SetLeftCol(10);
  EXPECT_EQ(ed->LeftCol(), 10);
  EXPECT_EQ(ed->TCustomGrid::LeftCol(), 11);
  ed->SetLeftCol(1000);
  EXPECT_LE(ed->LeftCol(), 30);
  int top = 0;
  Count(ed->OnTopLeftChanged, top);
  ed->SetTopRow(3);
  EXPECT_EQ(top, 1);
}

TEST_F(NTabEdTest, TheTablesEventsReachTheEditorUnlessSuppressed) {
  int change = 0, setup = 0, percent = 0;
  Count(ed->OnChange, change);
  Count(ed->OnChangeSetup, setup);
  ed->OnPercentDone = [&](TObject* s, int32_t p) {
    EXPECT_EQ(s, ed);
    percent = p;
  };
  ed->Data()->SetElem(1, 1, 2);
  EXPECT_GE(change, 1);
  ed->Data()->SetMScaleType(2, stNominal);
  EXPECT_EQ(setup, 1);
  ed->Data()->PercDone(ed->Data(), 42);
  EXPECT_EQ(percent, 42);
  ed->SetComment("two\nlines");
  EXPECT_EQ(ed->Comment(), "twolines");

  // Suppressed: no notifier, no paint; clearing it paints at once.
  change = setup = 0;
  ed->SetSuppressPaint(true);
  const int64_t paints = ed->PaintCount();
  ed->SetElem(1, 1, 3);
  ed->SetNrOfRows(6);
  ed->SetColorNormal(clGreen);
  EXPECT_EQ(change + setup, 0);
  Run();
  Picture();
  const int64_t suppressedPaints = ed->PaintCount() - paints;
  ed->SetSuppressPaint(false);
  EXPECT_GT(ed->PaintCount() - paints, suppressedPaints);
  ed->SetElem(1, 1, 4);
  EXPECT_GE(change, 1);
}

TEST_F(NTabEdTest, DataCellColoursFollowMarksAndSelection) {
  const TColor back = ed->ColorBackground(), selBack = ed->ColorRangeSelBG();
  struct TCase {
    uint8_t State;
    bool Selected;
    TColor Fore, Back;
    bool Bold;
  };
  const TCase cases[] = {
      {0x00, false, ed->ColorNormal(), back, false},
      {0x00, true, ed->ColorRangeSelFG(), selBack, false},
      {0x40, false, ed->ColorMarkedA(), back, true},
      {0x40, true, ed->ColorMarkedA(), selBack, true},  // a selected mark-A cell keeps its colour
      {0x80, true, ed->ColorMarkedB(), selBack, true},
      {0xC0, false, ed->ColorMarkedBoth(), back, true},
      {0x20, false, ed->ColorNormal(), back, false},  // imputed looks plain
  };
  // Cells (1..2, 2) selected; the current cell is (2, 3) of the grid... the
  // focused cell draws unselected, so select a block away from it.
  ed->SetSelection(TGridRect{2, 2, 3, 2});
  int i = 0;
  for (const TCase& k : cases) {
    SCOPED_TRACE(i++);
    const int32_t col = k.Selected ? 1 : 3;  // data column 1 lies in the selection, 3 not
    ed->SetCellState(col, 2, k.State);
    ed->SetElem(col, 2, 12.5);
    TColor seenFore = 0, seenBack = 0;
    TFontStyles seenStyle;
    ed->OnBeforeRenderCell = [&](TObject*, int32_t c, int32_t r, std::string&, TColor& f, TColor& b, TFontStyles& s) {
      if (c == col && r == 2) std::tie(seenFore, seenBack, seenStyle) = std::tie(f, b, s);
    };
    ed->Invalidate();
    auto pic = Picture();
    ed->OnBeforeRenderCell = nullptr;
    EXPECT_EQ(seenFore, k.Fore);
    EXPECT_EQ(seenBack, k.Back);
    EXPECT_EQ(seenStyle.Contains(fsBold), k.Bold);
    const TRect r = ed->CellRect(col + 1, 2);
    EXPECT_TRUE(DrawsText(*pic, ed->Font(), r, r.Left + 2, r.Top + 1, "12.500", k.Fore, k.Back,
                          k.Bold ? TFontStyles{fsBold} : TFontStyles{}));
  }
  // Without BoldMarks marked cells keep the plain style.
  ed->SetBoldMarks(false);
  ed->SetCellState(3, 2, 0x40);
  auto pic = Picture();
  const TRect r = ed->CellRect(4, 2);
  EXPECT_TRUE(DrawsText(*pic, ed->Font(), r, r.Left + 2, r.Top + 1, "12.500", ed->ColorMarkedA(), back));
}

TEST_F(NTabEdTest, RenderEventChangesTextColoursAndStyle) {
  ed->OnBeforeRenderCell = [](TObject*, int32_t c, int32_t r, std::string& t, TColor& f, TColor& b, TFontStyles& s) {
    if (c == 2 && r == 3) {
      t = "n/a";
      f = clMaroon;
      b = clYellow;
      s = {fsItalic};
    }
  };
  ed->Invalidate();
  auto pic = Picture();
  const TRect r = ed->CellRect(3, 3);
  EXPECT_TRUE(DrawsText(*pic, ed->Font(), r, r.Left + 2, r.Top + 1, "n/a", clMaroon, clYellow, {fsItalic}));
  // A text of any size and bytes draws cut to the cell.
  ed->OnBeforeRenderCell = [](TObject*, int32_t, int32_t, std::string& t, TColor&, TColor&, TFontStyles&) {
    t.assign(1 << 20, '\xff');
    t[7] = '\0';
  };
  ed->Invalidate();
  Picture();
}

TEST_F(NTabEdTest, HeadersAndCornerDrawTheirTextsWhereTheyBelong) {
  ed->SetAttribColVisible(true);
  ed->SetColAttrib(2, 17);
  ed->SetRowAttrib(3, 255);
  ed->FocusCell(3, 3, true);  // data cell (2, 2) is current
  auto pic = Picture();
  const TColor face = ed->ColorFixed(), normal = ed->ColorNormal(), sel = ed->ColorSelected();
  const TFont& f = ed->Font();
  auto check = [&](int32_t col, int32_t row, const std::string& text, TColor fore, bool bold, int32_t dy = 1) {
    const TRect r = ed->CellRect(col, row);
    EXPECT_TRUE(DrawsText(*pic, f, HeaderClip(r), r.Left + 2, r.Top + dy, text, fore, face,
                          bold ? TFontStyles{fsBold} : TFontStyles{}))
        << col << "," << row;
  };
  check(2, 0, "C-1", normal, false);
  check(3, 0, "C-2", sel, true);  // the current column
  check(3, 1, "17", sel, true);
  check(4, 1, "0", normal, false);
  check(0, 2, "R-1", normal, false, 0);
  check(0, 3, "R-2", sel, true, 0);  // row names sit one pixel higher
  check(1, 4, "255", normal, false);
  check(0, 1, "Attribute", f.Color(), false);
  check(1, 0, "Attrib", f.Color(), false);
  // The corner: the cell cursor in data coordinates.
  const TRect corner = ed->CellRect(0, 0);
  EXPECT_TRUE(DrawsText(*pic, f, corner, corner.Left + 3, corner.Top + 2, "2:2", normal, clWindow));
  ed->SetShowCellCursor(false);
  pic = Picture();
  EXPECT_TRUE(DrawsText(*pic, f, corner, corner.Left + 3, corner.Top + 2, "", normal, clWindow));
  // Without BoldSelHeads the current headers are only coloured.
  ed->SetBoldSelHeads(false);
  pic = Picture();
  check(3, 0, "C-2", sel, false);
}

// gdsGradient: every fixed cell holds the vertical gradient from the start
// to the end colour with its text over it; gdsClassic and gdsThemed draw as
// the editor always did.
TEST_F(NTabEdTest, GradientStyleFillsTheFixedCellsUnderTheirTexts) {
  ed->SetAttribColVisible(true);
  ed->FocusCell(3, 3, true);
  EXPECT_EQ(ed->DrawingStyle(), gdsThemed);
  const auto themed = Picture();
  ed->SetDrawingStyle(gdsClassic);
  EXPECT_TRUE(widgettest::SamePixels(*Picture(), *themed));
  const TColor top = 0x2040C8, bottom = 0xC84020;
  ed->SetGradientStartColor(top);
  ed->SetGradientEndColor(bottom);
  EXPECT_TRUE(widgettest::SamePixels(*Picture(), *themed));  // the colours alone change nothing
  ed->SetDrawingStyle(gdsGradient);
  const auto pic = Picture();
  // The gradient of a cell, channel by channel, rounded halves to even.
  auto fillGradient = [&](TCanvas& c, const TRect& r) {
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
      const double t = r.Height() > 1 ? double(y - r.Top) / (r.Height() - 1) : 0;
      TColor v = 0;
      for (int sh : {0, 8, 16}) {
        const double a = (top >> sh) & 0xFF, b = (bottom >> sh) & 0xFF;
        v |= static_cast<TColor>(std::nearbyint(a + (b - a) * t)) << sh;
      }
      c.Brush().SetColor(v);
      c.FillRect(TRect(r.Left, y, r.Right, y + 1));
    }
  };
  const TFont& f = ed->Font();
  auto check = [&](int32_t col, int32_t row, const std::string& text, TColor fore, bool bold, int32_t dx, int32_t dy,
                   bool clip) {
    const TRect r = ed->CellRect(col, row);
    TBitmap ref;
    ref.SetSize(pic->Width(), pic->Height());
    TCanvas& c = ref.Canvas();
    fillGradient(c, r);
    c.Font().Assign(&f);
    c.Font().SetColor(fore);
    c.Font().SetStyle(bold ? TFontStyles{fsBold} : TFontStyles{});
    c.Brush().SetStyle(bsClear);
    c.TextRect(clip ? HeaderClip(r) : r, r.Left + dx, r.Top + dy, text);
    for (int32_t y = r.Top; y < r.Bottom; ++y)
      for (int32_t x = r.Left; x < r.Right; ++x)
        ASSERT_EQ(pic->GetPixel(x, y), ref.GetPixel(x, y)) << col << "," << row << " at " << x << "," << y;
  };
  check(2, 0, "C-1", ed->ColorNormal(), false, 2, 1, true);
  check(3, 0, "C-2", ed->ColorSelected(), true, 2, 1, true);  // the current column
  check(0, 3, "R-2", ed->ColorSelected(), true, 2, 0, true);
  check(1, 4, "0", ed->ColorNormal(), false, 2, 1, true);
  check(0, 0, "2:2", ed->ColorNormal(), false, 3, 2, false);  // the corner's cell cursor
  check(1, 1, "", ed->ColorNormal(), false, 0, 0, true);      // where the attribute lines meet
  // The cell cursor drawn at once keeps the gradient under it.
  ed->DisplayCellCursor(4, 2);
  {
    const TBitmap& b = ed->Surface();
    const TRect r = ed->CellRect(0, 0);
    EXPECT_EQ(b.GetPixel(r.Right - 2, r.Top), top);
    EXPECT_EQ(b.GetPixel(r.Right - 2, r.Bottom - 1), bottom);
  }
  // Data cells keep their colours.
  const TRect d = ed->CellRect(4, 4);
  EXPECT_EQ(pic->GetPixel(d.Right - 2, d.Bottom - 2), ColorToRGB(ed->ColorBackground()));
}

TEST_F(NTabEdTest, SortingWithHeadersMovesThePrecisions) {
  ed->SetNrOfColumns(3);
  for (int c = 1; c <= 3; ++c) ed->SetElem(c, 1, 4 - c);  // 3, 2, 1
  ed->SetPrecision(1, 0);
  ed->SetPrecision(3, 5);
  ed->SortCols(1, true, 0, 0, 0, 0, true);
  EXPECT_EQ(ed->Elem(1, 1), 1);
  EXPECT_EQ(ed->ColName(1), "C-3");
  EXPECT_EQ(ed->Precision(1), 5);
  EXPECT_EQ(ed->Precision(3), 0);
  // Without headers the precisions stay with the positions.
  ed->SortCols(1, false, 0, 0, 0, 0, false);
  EXPECT_EQ(ed->Elem(1, 1), 3);
  EXPECT_EQ(ed->Precision(1), 5);
  // Rows sort through the table as well.
  for (int r = 1; r <= 4; ++r) ed->SetElem(2, r, r % 2);
  int change = 0;
  Count(ed->OnChange, change);
  ed->SortRows(2, true, 0, 0, 0, 0, true);
  EXPECT_EQ(ed->Elem(2, 1), 0);
  EXPECT_EQ(ed->Elem(2, 4), 1);
  EXPECT_EQ(change, 1);
  EXPECT_EQ(ed->FindRowIndex("r-1"), 3);
}

TEST_F(NTabEdTest, AnAdoptedTableIsEditedAndLeftWithoutHandlers) {
  auto table = std::make_unique<TDataTable>(nullptr);
  table->Resize(5, 2);
  table->SetElem(5, 2, 9.25);
  {
    TNTabEd other(nullptr);
    other.SetBounds(0, 0, 600, 200);
    other.SetPrecision(3, 1);
    other.AssignAnotherDataMatrix(table.get());
    EXPECT_EQ(other.Data(), table.get());
    EXPECT_EQ(other.ColCount(), 7);
    EXPECT_EQ(other.RowCount(), 3);
    EXPECT_EQ(other.Precision(5), 1);
    EXPECT_EQ(Texts(other)[std::make_pair(5, 2)], "9.3");  // precision 1, taken from column 3
    int change = 0;
    other.OnChange = [&change](TObject*) { ++change; };
    table->SetElem(1, 1, 1);
    EXPECT_GE(change, 1);
  }
  // The editor went; the table stays usable and calls nobody.
  EXPECT_FALSE(table->OnChange);
  EXPECT_FALSE(table->OnResize);
  EXPECT_FALSE(table->OnSortExchange);
  table->Resize(2, 2);
  table->SortRows(1, true, 0, 0, 0, 0, true);

  // Contents and states of another editor.
  TNTabEd src(nullptr);
  src.Redimension(2, 6);
  src.SetElem(2, 6, 7);
  src.SetCellState(1, 1, 0x40);
  ed->CopyContentsFrom(&src);
  EXPECT_EQ(ed->NrOfRows(), 6);
  EXPECT_EQ(ed->Elem(2, 6), 7);
  EXPECT_EQ(ed->RowCount(), 7);
  src.SetCellState(2, 2, 0x80);
  EXPECT_TRUE(ed->CopyCellStatesFrom(&src));
  EXPECT_TRUE(ed->ElemMarkedB(2, 2));
  src.SetNrOfRows(3);
  EXPECT_FALSE(ed->CopyCellStatesFrom(&src));
  EXPECT_FALSE(ed->CopyCellStatesFrom(nullptr));
}

TEST_F(NTabEdTest, ATableTooLargeIsRefusedAndTheEditorStaysWhole) {
  EXPECT_THROW(ed->SetNrOfRows(std::numeric_limits<int32_t>::max()), EQELDataTableError);
  EXPECT_EQ(ed->NrOfRows(), 4);
  EXPECT_EQ(ed->RowCount(), 5);
  // The suppression ended with the failure: events fire again.
  int setup = 0;
  Count(ed->OnChangeSetup, setup);
  ed->SetNrOfRows(5);
  EXPECT_EQ(setup, 1);
  // A million rows show as a hundred do.
  ed->SetNrOfRows(1000000);
  ed->SetTopRow(500000);
  ed->SetElem(2, 500001, std::numeric_limits<double>::infinity());
  EXPECT_EQ(Texts(*ed)[std::make_pair(2, 500001)], "     INF");
}

// Every kind of cell at once: labels and their absence, both marks, empty
// and invalid cells, precisions, the attribute row and column, a selection
// with its bold headers, the cell cursor.
TEST_F(NTabEdTest, GoldenPicture) {
  ed->SetBounds(10, 10, 420, 200);
  ed->Redimension(4, 5);
  ed->SetAttribColVisible(true);
  TDataTable& t = *ed->Data();
  t.SetMScaleType(1, stNominal);
  t.SetNominalID(1, 1, "red");
  t.SetNominalID(1, 2, "green");
  t.SetMScaleType(2, stOrdinal);
  for (int32_t r = 1; r <= 5; ++r) {
    ed->SetElem(1, r, r % 3);
    ed->SetElem(2, r, r);
    ed->SetElem(3, r, 1.0 / r);
    ed->SetElem(4, r, -1234.5 * r);
    ed->SetRowAttrib(r, static_cast<uint8_t>(r * 50));
  }
  ed->SetColAttrib(3, 7);
  ed->SetPrecision(3, 2);
  ed->SetPrecision(4, -1);
  ed->SetCellState(3, 1, 0x40);
  ed->SetCellState(3, 2, 0x80);
  ed->SetCellState(4, 2, 0xC0);
  ed->SetCellState(4, 3, 0x02);
  ed->SetCellState(4, 4, 0x01);
  ed->SetSelection(TGridRect{4, 3, 5, 4});
  widgettest::ExpectGolden(*Picture(), "ntabed.png");
}
