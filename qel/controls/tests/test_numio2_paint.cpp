// The numeric input control's painting: frames, box, number, caret,
// selection, spin buttons and gauge probed at their pixels, the warning and
// disabled looks, AutoSize, and a golden picture of a fully dressed control.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qel/controls/Qel_numio.h"
#include "qel/controls/tests/Pictures.h"
#include "qel/platform/Forms.h"
#include "qel/platform/tests/AppGuard.h"

using namespace qel;

namespace {

// Colours as the pixels store them.
constexpr TColor kFace = 0xF0F0F0, kGray = 0x808080, kWarn = 0x88FFF0;

struct Fixture {
  TAppGuard App;
  std::unique_ptr<TForm> Form;
  TNumIO2* Num = nullptr;

  Fixture() {
    Form = std::make_unique<TForm>(nullptr);
    Form->SetBounds(0, 0, 300, 200);
    Num = new TNumIO2(Form.get());
    Num->SetParent(Form.get());
    Num->SetBounds(10, 10, 160, 28);
    Form->Show();
    // The caret of a control without the focus goes at the first tick.
    Application().AdvanceClock(500);
  }
  TBitmap& Shot() {
    Application().ProcessMessages();
    Num->PaintTo(Picture);
    return Picture;
  }
  TColor At(int32_t X, int32_t Y) { return Shot().GetPixel(X, Y); }
  // Pixels of colour C in the rectangle.
  int Count(TColor C, TRect R) {
    TBitmap& b = Shot();
    int n = 0;
    for (int32_t y = R.Top; y < R.Bottom; ++y)
      for (int32_t x = R.Left; x < R.Right; ++x) n += b.GetPixel(x, y) == C;
    return n;
  }
  TBitmap Picture;
};

}  // namespace

// Default control: 160 x 28, box from x 35 over 80 pixels, lowered frame.
TEST(NumIO2Paint, LoweredBoxAndItsFrame) {
  Fixture f;
  struct Probe {
    int32_t X, Y;
    TColor Want;
    const char* What;
  };
  const Probe probes[] = {
      {10, 10, kFace, "outside the box"},      {35, 10, kGray, "rectangle, left"},
      {36, 10, clBlack, "inner line, left"},   {60, 1, clBlack, "inner line, top"},
      {36, 25, clBlack, "inner line's start"}, {116, 1, kGray, "inner line's end excluded"},
      {116, 10, kGray, "rectangle, right"},    {60, 26, kGray, "rectangle, bottom"},
      {117, 10, clWhite, "outer line, right"}, {60, 27, clWhite, "outer line, bottom"},
      {117, 0, kFace, "outer line's end excluded"}, {40, 4, clWhite, "box"},
      {150, 10, kFace, "right zone"},
  };
  for (const Probe& p : probes) EXPECT_EQ(f.At(p.X, p.Y), p.Want) << p.What;
  // Raised: the inner line white, the outer one black; embossed with the
  // system scheme: a white rectangle, grey lines (button shadow).
  f.Num->SetFrameStyle(fsRaised);
  EXPECT_EQ(f.At(36, 10), clWhite);
  EXPECT_EQ(f.At(117, 10), clBlack);
  f.Num->SetFrameStyle(fsEmbossed);
  f.Num->SetColorScheme(csSystem);
  EXPECT_EQ(f.At(35, 10), clWhite);
  EXPECT_EQ(f.At(36, 10), 0xA0A0A0u);
  EXPECT_EQ(f.At(117, 10), 0xA0A0A0u);
  f.Num->SetFrameStyle(fsNone);
  EXPECT_EQ(f.At(35, 10), clWhite);
  EXPECT_EQ(f.At(60, 27), clWhite);  // a flat box reaches the bottom
}

TEST(NumIO2Paint, CaretBlinksAndSelectionInverts) {
  Fixture f;
  f.Num->SetFocus();
  // Empty text, centred: the caret at x = 35 + 1 + 80 / 2.
  EXPECT_EQ(f.Count(clBlack, TRect(76, 3, 77, 25)), 22);
  Application().AdvanceClock(500);
  EXPECT_EQ(f.Count(clBlack, TRect(76, 3, 77, 25)), 0);
  f.Num->SetAlignment(taLeftJustify);
  f.Num->SetRangeHigh(1e6);
  f.Num->SetText("12345");
  f.Num->SetSelBegin(1);
  f.Num->SetSelEnd(3);
  const int32_t x1 = f.Num->CharPosToXCoords(1), x2 = f.Num->CharPosToXCoords(3);
  // Above the digits the inverted white is black, rows 3..24.
  EXPECT_EQ(f.Count(clBlack, TRect(x1, 3, x2, 5)), 2 * (x2 - x1));
  EXPECT_EQ(f.At(x1 - 1, 4), clWhite);
  EXPECT_EQ(f.At(x2, 4), clWhite);
  EXPECT_EQ(f.At(x1, 25), clWhite);
  // Without the focus the selection hides.
  TNumIO2* other = new TNumIO2(f.Form.get());
  other->SetParent(f.Form.get());
  other->SetTop(60);
  other->SetFocus();
  Application().AdvanceClock(500);  // the next tick repaints
  EXPECT_EQ(f.At(x1, 4), clWhite);
  f.Num->SetHideSelection(false);
  EXPECT_EQ(f.At(x1, 4), clBlack);
}

TEST(NumIO2Paint, OutOfRangeWarns) {
  Fixture f;
  f.Num->Font().SetSize(16);  // glyphs with whole pixels of the text colour
  f.Num->SetHeight(40);
  f.Num->SetRangeHigh(10);
  f.Num->SetValue(50);
  const TRect box(38, 3, 114, 36);
  EXPECT_EQ(f.At(40, 4), kWarn);  // ColorWarnBG's low three bytes
  EXPECT_GT(f.Count(clRed, box), 10);
  EXPECT_EQ(f.Count(clBlack, box), 0);
  f.Num->SetValue(5);
  EXPECT_EQ(f.At(40, 4), clWhite);
  EXPECT_EQ(f.Count(clRed, box), 0);
  EXPECT_GT(f.Count(clBlack, box), 10);
}

TEST(NumIO2Paint, SpinButtons) {
  Fixture f;
  f.Num->SetButVisible(true);
  // x 118..137, halves of 14 rows; arrows around x 128.
  struct Probe {
    int32_t X, Y;
    TColor Want;
  };
  const Probe probes[] = {
      {118, 5, kGray},     {122, 4, clSilver}, {119, 5, clWhite},   {125, 14, clWhite}, {128, 13, kGray},
      {137, 10, clBlack},  {130, 27, clBlack}, {127, 6, clBlack},   {128, 6, clBlack},  {129, 6, clSilver},
      {125, 8, clBlack},   {130, 8, clBlack},  {131, 8, clSilver},  {127, 21, clBlack}, {129, 21, clSilver},
      {125, 19, clBlack},  {130, 19, clBlack},
  };
  for (const Probe& p : probes) EXPECT_EQ(f.At(p.X, p.Y), p.Want) << p.X << "," << p.Y;
  f.Num->SetBut3D(false);
  EXPECT_EQ(f.At(119, 5), clSilver);
  EXPECT_EQ(f.At(137, 10), kFace);
}

TEST(NumIO2Paint, GaugeShowsTheValueInItsRange) {
  Fixture f;
  f.Num->SetHeight(40);
  f.Num->SetGaugeVisible(true);  // bar x 35..116, y 31..38
  f.Num->SetValue(500);
  EXPECT_EQ(f.At(60, 35), clNavy);
  EXPECT_EQ(f.At(35 + 41, 35), clSilver);  // the bar ends at 35 + 41
  EXPECT_EQ(f.At(35 + 40, 35), clNavy);
  EXPECT_EQ(f.At(35, 35), kGray);   // frame
  EXPECT_EQ(f.At(36, 35), clBlack);  // lowered: inner line
  EXPECT_EQ(f.At(60, 39), clWhite);  // outer line
  f.Num->SetValue(0);
  EXPECT_EQ(f.At(60, 35), clSilver);
  // Equal limits: the bar is full.
  f.Num->SetRangeLow(5);
  f.Num->SetRangeHigh(5);
  EXPECT_EQ(f.At(110, 35), clNavy);
  f.Num->SetGaugeFrameStyle(fsNone);
  EXPECT_EQ(f.At(35, 35), clNavy);
  EXPECT_EQ(f.At(60, 39), kFace);
  f.Num->SetGaugeFrameStyle(fsSimple);
  f.Num->SetGaugeColorFrame(clRed);
  EXPECT_EQ(f.At(35, 35), clRed);
}

TEST(NumIO2Paint, DisabledLooksGrey) {
  Fixture f;
  f.Num->SetLeftText("Ab");
  f.Num->SetButVisible(true);
  f.Num->Font().SetSize(14);
  f.Num->SetHeight(40);
  f.Num->SetGaugeVisible(true);
  f.Num->SetValue(500);
  f.Num->SetEnabled(false);
  EXPECT_EQ(f.At(40, 4), clSilver);
  const TRect box(38, 3, 114, 24);
  EXPECT_GT(f.Count(kGray, box), 10);
  EXPECT_EQ(f.Count(clBlack, box), 0);
  EXPECT_EQ(f.At(60, 35), kGray);    // the bar
  EXPECT_EQ(f.At(127, 6), kGray);    // an arrow
  const TRect left(0, 0, 35, 40);
  EXPECT_GT(f.Count(kGray, left), 5);  // the text
  EXPECT_GT(f.Count(clWhite, left), 5);  // its shadow
  EXPECT_EQ(f.Count(clBlack, left), 0);
}

TEST(NumIO2Paint, SideTextsFollowTheirAlignment) {
  Fixture f;
  f.Num->SetLeftText("Ab");
  f.Num->SetRightText("Ab");
  TBitmap m(1, 1);
  m.Canvas().Font().Assign(&f.Num->Font());
  const int32_t w = m.Canvas().TextWidth("Ab");
  auto ink = [&](int32_t X0, int32_t X1) { return f.Count(clBlack, TRect(X0, 0, X1, 28)); };
  // Left text right-aligned ends 5 pixels before the box; the right text
  // starts 7 pixels after LeftSpace + TextBoxWidth (115).
  EXPECT_GT(ink(35 - w - 5, 30), 5);
  EXPECT_EQ(ink(0, 35 - w - 5), 0);
  EXPECT_EQ(ink(30, 35), 0);
  EXPECT_GT(ink(122, 122 + w), 5);
  EXPECT_EQ(ink(118, 122), 0);
  f.Num->SetLeftTextAlignment(taLeftJustify);
  f.Num->SetRightTextAlignment(taRightJustify);
  EXPECT_GT(ink(7, 7 + w), 5);
  EXPECT_EQ(ink(0, 7), 0);
  EXPECT_GT(ink(160 - w - 6, 160 - 6), 5);
  EXPECT_EQ(ink(160 - 6, 160), 0);
}

TEST(NumIO2Paint, AutoSizeFollowsTheFont) {
  Fixture f;
  f.Num->SetAutoSize(true);
  TBitmap m(1, 1);
  m.Canvas().Font().Assign(&f.Num->Font());
  Application().ProcessMessages();
  EXPECT_EQ(f.Num->Height(), m.Canvas().TextHeight("E0") + 6);
  f.Num->Font().SetSize(20);
  m.Canvas().Font().Assign(&f.Num->Font());
  f.Shot();
  EXPECT_EQ(f.Num->Height(), m.Canvas().TextHeight("E0") + 6);
  EXPECT_EQ(f.Shot().Height(), f.Num->Height());
}

TEST(NumIO2Paint, GoldenPicture) {
  Fixture f;
  TNumIO2& n = *f.Num;
  n.SetHeight(44);
  n.SetLeftText("Flow");
  n.SetRightText("l/h");
  n.SetButVisible(true);
  n.SetGaugeVisible(true);
  n.SetGaugeLeftMargin(35);
  n.SetGaugeWidth(100);
  n.SetRangeHigh(80);
  n.SetValue(62.5);
  n.SetFocus();
  n.SetSelBegin(1);
  n.SetSelEnd(3);
  TBitmap& shot = f.Shot();
  widgettest::ExpectGolden(shot, "numio2.png");
}
