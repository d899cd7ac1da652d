/*
 * Drives a grid of selectable marks with dispatched mouse messages and checks which mark each
 * position maps to. Painting computes the mark positions, so the tests call Paint before they aim
 * at a mark; centres start at 14 and lie 29 pixels apart, eight to a row.
 */
#include <gtest/gtest.h>

#include <memory>

#include "qel/controls/Qel_marksel.h"
#include "qel/controls/tests/Pictures.h"
#include "qel/platform/Forms.h"
#include "qel/platform/tests/AppGuard.h"

using namespace qel;
using widgettest::CountColor;

namespace {

// Shows a form with one mark control and records the marks its handlers report. The start value -9
// means that no handler ran, which keeps it apart from -1, no selection. The handlers capture
// this, so the fixture must stay at its address.
struct Fixture {
  TAppGuard App;
  std::unique_ptr<TForm> Form;
  TMarkSel* M = nullptr;
  int Clicked = -9, DblClicked = -9;
  Fixture() {
    Form = std::make_unique<TForm>(nullptr);
    Form->SetBounds(0, 0, 300, 250);
    M = new TMarkSel(Form.get());
    M->SetParent(Form.get());
    M->OnMarkClick = [this](TObject*, int32_t, int32_t, int32_t Mark) { Clicked = Mark; };
    M->OnMarkDblClick = [this](TObject*, int32_t, int32_t, int32_t Mark) { DblClicked = Mark; };
    Form->Show();
  }
  void Click(int x, int y) {
    Application().Dispatch(TMessage::MouseDown(M, mbLeft, {}, x, y));
    Application().Dispatch(TMessage::MouseUp(M, mbLeft, {}, x, y));
  }
};

}  // namespace

TEST(MarkSel, LayoutAndSelection) {
  Fixture f;
  // before the first drawing every mark lies at (0, 0): mark 0
  EXPECT_EQ(f.M->NearestMark(200, 150), 0);
  f.M->Paint();
  for (int k : {0, 1, 9, 47}) {
    EXPECT_EQ(f.M->MarkPosition(k).X, 14 + 29 * (k % 8)) << k;
    EXPECT_EQ(f.M->MarkPosition(k).Y, 14 + 29 * (k / 8)) << k;
  }
  f.Click(14 + 29 * 3, 14 + 29 * 2);
  EXPECT_EQ(f.Clicked, 19);
  EXPECT_EQ(f.M->Selected(), 19);
  // marks 48..51 lie below the cells: a release at the bottom edge takes the
  // visible mark above
  f.Click(14, 177);
  EXPECT_EQ(f.Clicked, 40);
  Application().Dispatch(TMessage::MouseDblClick(f.M, mbLeft, {}, 14 + 29, 14));
  EXPECT_EQ(f.DblClicked, 1);

  // hidden marks let the following ones move forward; mark 0 stays first
  f.M->SetMarkVisible(0, false);
  f.M->SetMarkVisible(1, false);
  f.M->SetMarkVisible(2, false);
  EXPECT_TRUE(f.M->MarkVisible(0));
  EXPECT_TRUE(f.M->MarkVisible(-4));
  EXPECT_EQ(f.M->MarkPosition(3).X, 14 + 29);
  EXPECT_EQ(f.M->MarkPosition(0).X, 14);
  // With marks 1 and 2 hidden, mark 49 moves to slot 47, column 7 of row 5.
  EXPECT_EQ(f.M->NearestMark(14 + 29 * 7, 14 + 29 * 5), 49);  // now in view
  f.M->HideAllMarks();
  EXPECT_EQ(f.M->NearestMark(200, 150), 0);
  f.M->ShowAllMarks();

  // ignored settings
  for (int v : {0, 52, -1}) f.M->SetNrOfColumns(v);
  for (int v : {52, -2}) f.M->SetSelected(v);
  EXPECT_EQ(f.M->NrOfColumns(), 8);
  EXPECT_EQ(f.M->Selected(), 1);
  f.M->SetSelected(-1);
  EXPECT_EQ(f.M->Selected(), -1);
}

TEST(MarkSel, HoverAndDisabled) {
  Fixture f;
  f.M->Paint();
  Application().Dispatch(TMessage::MouseMove(f.M, {}, 14 + 29 * 2, 14 + 29));
  EXPECT_EQ(f.M->HiLite(), 10);
  EXPECT_GT(CountColor(f.M->Surface(), clRed), 300u);
  Application().Dispatch(TMessage::MouseMove(f.M, {}, 14, 14));
  EXPECT_EQ(f.M->HiLite(), 0);

  f.M->SetEnabled(false);
  f.M->Paint();
  EXPECT_EQ(CountColor(f.M->Surface(), clBlack) + CountColor(f.M->Surface(), clRed), 0u);
  EXPECT_GT(CountColor(f.M->Surface(), 0x808080), 300u);
  f.Click(14 + 29, 14);
  // Still the start value, so the disabled control reported no click.
  EXPECT_EQ(f.Clicked, -9);
  f.M->SetBounds(0, 0, 0, 0);
  f.M->Paint();
  f.M->SetBounds(0, 0, 3, 2);
  f.M->Paint();
}

TEST(MarkSel, Picture) {
  TAppGuard app;
  TMarkSel m(nullptr);
  m.SetSelected(12);
  // Seven rows of eight give 56 cells, enough to show marks 48..51 too.
  m.SetNrOfRows(7);
  m.SetBounds(0, 0, 236, 206);
  TBitmap shot;
  m.PaintTo(shot);
  widgettest::ExpectGolden(shot, "marksel.png");
}
