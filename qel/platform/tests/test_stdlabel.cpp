// Labels and DrawText: sizing, alignment, layout, accelerators, the
// DoDrawText path, transparency and the disabled look.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qel/platform/StdCtrls.h"
#include "qel/platform/tests/AppGuard.h"
#include "qel/platform/tests/PixelSet.h"

using namespace qel;

namespace {

std::unique_ptr<TForm> ShownForm() {
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBounds(0, 0, 300, 200);
  form->SetColor(clWhite);
  form->Show();
  return form;
}

TLabel* NewLabel(TForm& form, const std::string& caption) {
  auto* l = new TLabel(&form);
  l->SetParent(&form);
  l->SetBounds(10, 10, 65, 17);
  l->SetCaption(caption);
  return l;
}

struct TMeasurer {
  TBitmap B{1, 1};
  explicit TMeasurer(const TFont& f) { B.Canvas().Font().Assign(&f); }
  int W(const std::string& s) { return B.Canvas().TextWidth(s); }
  int H() { return B.Canvas().TextHeight("Wg"); }
};

// The inked box of a bitmap (pixels other than the background).
TRect InkBox(const TBitmap& b, TColor bg) {
  TRect r(b.Width(), b.Height(), -1, -1);
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (b.GetPixel(x, y) != bg) {
        r.Left = std::min(r.Left, x);
        r.Top = std::min(r.Top, y);
        r.Right = std::max(r.Right, x + 1);
        r.Bottom = std::max(r.Bottom, y + 1);
      }
  return r;
}

}  // namespace

TEST(Label, AutoSizeFitsTheCaption) {
  TAppGuard app;
  auto form = ShownForm();
  TLabel* l = NewLabel(*form, "");
  TMeasurer m(l->Font());
  struct Case {
    const char* Name;
    std::string Caption;
    bool Accel;
    int W, H;  // in text widths and lines
  };
  const Case cases[] = {
      {"plain", "Hello", true, m.W("Hello"), m.H()},
      {"accelerator mark left out", "&File", true, m.W("File"), m.H()},
      {"double mark is one", "A&&B", true, m.W("A&B"), m.H()},
      {"marks shown without ShowAccelChar", "&File", false, m.W("&File"), m.H()},
      {"two lines", "a\r\nwide", true, m.W("wide"), 2 * m.H()},
      {"LF and CR break too", "a\nb\rc", true, m.W("a"), 3 * m.H()},
      {"empty is one blank", "", true, m.W(" "), m.H()},
  };
  for (const Case& k : cases) {
    l->SetShowAccelChar(k.Accel);
    l->SetCaption(k.Caption);
    EXPECT_EQ(l->Width(), k.W) << k.Name;
    EXPECT_EQ(l->Height(), k.H) << k.Name;
  }
  l->SetShowAccelChar(true);
  // Right-aligned labels keep their right edge.
  l->SetCaption("abc");
  l->SetAlignment(taRightJustify);
  const int right = l->Left() + l->Width();
  l->SetCaption("a much longer caption");
  EXPECT_EQ(l->Left() + l->Width(), right);
  // The font sizes it too.
  l->SetAlignment(taLeftJustify);
  const int h = l->Height();
  l->Font().SetSize(20);
  EXPECT_GT(l->Height(), h);
  // WordWrap keeps the width and grows the height.
  l->Font().SetSize(8);
  l->SetAutoSize(false);
  l->SetWordWrap(true);
  l->SetWidth(60);
  l->SetAutoSize(true);
  l->SetCaption("one two three four five six");
  EXPECT_EQ(l->Width(), 60);
  EXPECT_GE(l->Height(), 3 * m.H());
  // Without AutoSize nothing moves; a caption of any length or bytes is fine.
  l->SetAutoSize(false);
  l->SetBounds(10, 10, 50, 20);
  l->SetCaption(std::string(100000, 'x') + "\xFF\xC3");
  EXPECT_EQ(l->Width(), 50);
  Application().ProcessMessages();
}

// A label sized to its caption keeps the gaps its anchored edges have to the
// parent's, through caption changes and the parent's resizing: a status line
// anchored left and right stays as wide as the window lets it.
TEST(Label, AutoSizeKeepsTheAnchoredGaps) {
  TAppGuard app;
  struct Case {
    const char* Name;
    TAnchors Anchors;
    bool KeepsWidth, KeepsRight, KeepsHeight, KeepsBottom;
  };
  const Case cases[] = {
      {"left and right", {akLeft, akRight, akBottom}, true, true, false, true},
      {"right alone", {akRight, akTop}, false, true, false, false},
      {"top and bottom", {akLeft, akTop, akBottom}, false, false, true, true},
      {"left and top: sized to the text", {akLeft, akTop}, false, false, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Name);
    auto form = ShownForm();
    TLabel* l = NewLabel(*form, "");
    TMeasurer m(l->Font());
    l->SetAnchors(k.Anchors);
    l->SetBounds(20, 120, 200, 40);
    const int cw = form->ClientWidth(), ch = form->ClientHeight();
    const int gapRight = cw - 220, gapBottom = ch - 160;
    auto gaps = [&] {
      if (k.KeepsRight) {
        EXPECT_EQ(form->ClientWidth() - l->Left() - l->Width(), gapRight);
      }
      if (k.KeepsBottom) {
        EXPECT_EQ(form->ClientHeight() - l->Top() - l->Height(), gapBottom);
      }
    };
    for (const char* caption : {"a caption", "a much longer caption than that"}) {
      l->SetCaption(caption);
      EXPECT_EQ(l->Left(), k.KeepsRight && !k.KeepsWidth ? 220 - m.W(caption) : 20);
      EXPECT_EQ(l->Width(), k.KeepsWidth ? 200 : m.W(caption));
      EXPECT_EQ(l->Height(), k.KeepsHeight ? 40 : m.H());
      gaps();
    }
    // The parent shrinks, the caption changes again: the gaps stay.
    form->SetBounds(0, 0, 260, 180);
    l->SetCaption("short");
    gaps();
    EXPECT_EQ(l->Width(), k.KeepsWidth ? 200 - (cw - form->ClientWidth()) : m.W("short"));
  }
}

TEST(Label, AlignmentLayoutAndTransparency) {
  TAppGuard app;
  auto form = ShownForm();
  TLabel* l = NewLabel(*form, "Text");
  l->SetAutoSize(false);
  l->SetBounds(10, 10, 120, 60);
  l->SetColor(clWhite);
  l->Font().SetColor(clBlack);
  TMeasurer m(l->Font());
  const int w = m.W("Text"), h = m.H();
  struct Case {
    TAlignment A;
    TTextLayout L;
    int X, Y;  // where the text cell starts
  };
  const Case cases[] = {
      {taLeftJustify, tlTop, 0, 0},
      {taCenter, tlCenter, (120 - w) / 2, (60 - h) / 2},
      {taRightJustify, tlBottom, 120 - w, 60 - h},
  };
  for (const Case& k : cases) {
    l->SetAlignment(k.A);
    l->SetLayout(k.L);
    Application().ProcessMessages();
    const TRect ink = InkBox(l->Surface(), clWhite);
    // glyphs may reach a pixel beyond their cell
    EXPECT_GE(ink.Left, k.X - 1);
    EXPECT_LE(ink.Right, k.X + w + 1);
    EXPECT_LT(ink.Left, k.X + 3);
    EXPECT_GE(ink.Top, k.Y);
    EXPECT_LE(ink.Bottom, k.Y + h);
  }
  // Opaque, the label fills itself with its colour; transparent, the parent shows.
  form->SetColor(clYellow);
  l->SetColor(clAqua);
  Application().ProcessMessages();
  EXPECT_EQ(l->Surface().GetPixel(1, 1), clAqua);
  l->SetTransparent(true);
  Application().ProcessMessages();
  EXPECT_EQ(l->Surface().GetPixel(1, 1), clYellow);
  // A label takes its parent's colour by default.
  TLabel* p = NewLabel(*form, "x");
  EXPECT_TRUE(p->ParentColor());
  EXPECT_EQ(p->Color(), clYellow);
  // Disabled, the caption greys.
  l->SetTransparent(false);
  l->SetColor(clWhite);
  l->SetLayout(tlTop);
  l->SetAlignment(taLeftJustify);
  l->SetEnabled(false);
  Application().ProcessMessages();
  bool grey = false, black = false;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      grey |= l->Surface().GetPixel(x, y) == ColorToRGB(look::TextDisabled);
      black |= l->Surface().GetPixel(x, y) == clBlack;
    }
  EXPECT_TRUE(grey);
  EXPECT_FALSE(black);
}

TEST(Label, AcceleratorUnderlineAndFocusControl) {
  TAppGuard app;
  auto form = ShownForm();
  TLabel* l = NewLabel(*form, "&Name");
  l->SetColor(clWhite);
  l->Font().SetColor(clBlack);
  TMeasurer m(l->Font());
  Application().ProcessMessages();
  // The underline runs under the N only, a pixel below the baseline.
  const int y = m.B.Canvas().TextAscent() + 1;
  EXPECT_EQ(l->Surface().GetPixel(1, y), clBlack);
  EXPECT_EQ(l->Surface().GetPixel(m.W("N") - 1, y), clBlack);
  EXPECT_EQ(l->Surface().GetPixel(m.W("N") + 2, y), clWhite);
  l->SetShowAccelChar(false);
  Application().ProcessMessages();
  EXPECT_EQ(l->Width(), m.W("&Name"));

  // The accelerator focuses FocusControl.
  l->SetShowAccelChar(true);
  auto* e = new TEdit(form.get());
  e->SetParent(form.get());
  e->SetBounds(10, 50, 100, 23);
  auto* other = new TEdit(form.get());
  other->SetParent(form.get());
  other->SetBounds(10, 80, 100, 23);
  other->SetFocus();
  auto offer = [&](char key) {
    TControlMessage msg{CM_DIALOGCHAR, key};
    form->Broadcast(msg);
    return msg.Result;
  };
  EXPECT_EQ(offer('X'), 0);  // no accelerator, no FocusControl
  l->SetFocusControl(e);
  EXPECT_EQ(offer('X'), 0);
  EXPECT_TRUE(other->Focused());
  EXPECT_EQ(offer('N'), 1);
  EXPECT_TRUE(e->Focused());
  other->SetFocus();
  l->SetEnabled(false);
  EXPECT_EQ(offer('N'), 0);
  l->SetEnabled(true);
  // Through the keys: Alt+N from an edit (which types nothing), and a plain N
  // from a control that takes no characters.
  other->SetText("x");
  other->SetSelStart(1);
  Application().PostKey(nullptr, 'N', {ssAlt}, 'n');
  Application().ProcessMessages();
  EXPECT_TRUE(e->Focused());
  EXPECT_EQ(other->Text(), "x");
  auto* bar = new TScrollBar(form.get());
  bar->SetParent(form.get());
  bar->SetBounds(10, 120, 100, 17);
  bar->SetFocus();
  Application().PostKey(nullptr, 'N', {}, 'n');
  Application().ProcessMessages();
  EXPECT_TRUE(e->Focused());
  delete e;
  EXPECT_EQ(l->FocusControl(), nullptr);
  EXPECT_EQ(offer('N'), 0);
}

namespace {
// A label that draws its own text, as a rotated label does: it ignores the
// measuring request, and its drawing must go through DoDrawText.
class TOwnTextLabel : public TCustomLabel {
 public:
  using TCustomLabel::TCustomLabel;
  std::vector<uint32_t> Calls;

 protected:
  void DoDrawText(TRect& Rect, uint32_t Flags) override {
    Calls.push_back(Flags);
    if (Flags & DT_CALCRECT) return;
    look::Fill(Canvas(), TRect(Rect.Left, Rect.Top, Rect.Left + 5, Rect.Top + 5), clRed);
  }
};
}  // namespace

TEST(Label, PaintGoesThroughDoDrawText) {
  TAppGuard app;
  auto form = ShownForm();
  auto* l = new TOwnTextLabel(form.get());
  l->SetParent(form.get());
  l->SetBounds(10, 10, 80, 40);
  l->SetCaption("x");  // AutoSize asks with DT_CALCRECT and gets the rectangle back
  EXPECT_EQ(l->Width(), 80);
  EXPECT_EQ(l->Height(), 40);
  ASSERT_FALSE(l->Calls.empty());
  EXPECT_TRUE(l->Calls.back() & DT_CALCRECT);
  l->Calls.clear();
  l->SetLayout(tlCenter);
  l->SetAlignment(taCenter);
  Application().ProcessMessages();
  ASSERT_EQ(l->Calls.size(), 2u);
  EXPECT_EQ(l->Calls[0], DT_EXPANDTABS | DT_CENTER | DT_CALCRECT);
  EXPECT_EQ(l->Calls[1], DT_EXPANDTABS | DT_CENTER);
  EXPECT_EQ(l->Surface().GetPixel(0, 0), clRed);  // its own drawing, at the rectangle it got
}

TEST(Label, DrawTextWrapsClipsAndMeasures) {
  TBitmap b(200, 100);
  TCanvas& c = b.Canvas();
  c.Font().SetColor(clBlack);
  c.Brush().SetStyle(bsClear);
  const int h = c.TextHeight("Wg");
  struct Case {
    const char* Name;
    std::string Text;
    uint32_t Flags;
    int Width;
    int Lines;
  };
  const Case cases[] = {
      {"one line", "a b c", 0, 200, 1},
      {"line breaks", "a\r\nb\nc", 0, 200, 3},
      {"wrapped words", "aaa bbb ccc", DT_WORDBREAK, c.TextWidth("aaa bbb") + 1, 2},
      {"a long word breaks between characters", std::string(40, 'm'), DT_WORDBREAK, c.TextWidth("mmmmm"), 8},
      {"single line keeps breaks in the line", "a\r\nb", DT_SINGLELINE, 200, 1},
  };
  for (const Case& k : cases) {
    TRect r(0, 0, k.Width, 0);
    EXPECT_EQ(DrawText(c, k.Text, r, k.Flags | DT_CALCRECT), k.Lines * h) << k.Name;
    EXPECT_EQ(r.Height(), k.Lines * h) << k.Name;
    EXPECT_LE(r.Width(), k.Width) << k.Name;
  }
  // Drawing stays inside the rectangle unless DT_NOCLIP.
  TRect r(20, 20, 60, 40);
  DrawText(c, "clipped clipped clipped", r, DT_SINGLELINE | DT_VCENTER);
  for (const auto& [x, y] : Ink(b)) EXPECT_TRUE(r.Contains(TPoint{x, y})) << x << "," << y;
  EXPECT_FALSE(Ink(b).empty());
}
