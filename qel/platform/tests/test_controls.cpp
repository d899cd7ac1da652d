/*
 * Exercises the control framework without a real window: component loading and ownership,
 * painting, mouse, keyboard and focus, control messages, layout, and inherited appearance. Most
 * tests build a small tree of probes, wire handlers that append short text lines to a shared log,
 * send input through the application, and compare the log with the expected lines in order. Input
 * is either dispatched, which runs it at once, or posted, which leaves it until ProcessMessages
 * empties the queue. The application guard is declared first in a test that needs it, so that the
 * forms and controls declared after it are destroyed before it. Many expected coordinates come
 * from fixed bounds, so moving a probe changes the numbers in the log.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qel/platform/Controls.h"
#include "qel/platform/Forms.h"
#include "qel/platform/tests/AppGuard.h"
#include "qel/platform/tests/Probes.h"

using namespace qel;
using probes::TGraphicProbe;
using probes::TProbe;

namespace {

using Lines = std::vector<std::string>;

// Logs its own destruction, to see the order of freeing.
template <class Base>
class TMortal : public Base {
 public:
  // Gives the object its name in the constructor, because the name is what the destructor writes
  // to the log. The log is borrowed and must outlive the object.
  TMortal(TComponent* Owner, Lines* Log, const char* AName) : Base(Owner), FLog(Log) { this->SetName(AName); }
  // Runs before the destructor of Base, so a parent writes its name before Base frees the
  // children. That is why "Panel" can come before "Button" in the freeing order.
  ~TMortal() override { FLog->push_back(this->Name()); }

 private:
  Lines* FLog;
};

// Turns a shift state into bracketed letters by using the ordinal of each TShiftStateItem, 0 to 6,
// as an index into the names. The letters must therefore stay in the order of the enumeration. A
// state of ssCtrl and ssRight gives "[CR]", and an empty state gives "[]".
std::string ShiftText(TShiftState s) {
  static const char names[] = "SACLRMD";
  std::string t;
  for (int i = 0; i < 7; ++i)
    if (s.Contains(static_cast<TShiftStateItem>(i))) t += names[i];
  return "[" + t + "]";
}
const char* ButtonText(TMouseButton b) { return b == mbLeft ? "L" : b == mbRight ? "R" : "M"; }
std::string XY(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }

// Sets seven mouse handlers that write to the log. The name is copied when the handlers are made,
// so the control must be named before this call, while the log is held by reference and must
// outlive the handlers. A test that later assigns one of these events replaces that handler and
// keeps the others.
void WireMouse(TControl& c, Lines& log) {
  const std::string n = c.Name();
  c.OnMouseDown = [&log, n](TObject*, TMouseButton b, TShiftState s, int32_t x, int32_t y) {
    log.push_back(n + " down " + ButtonText(b) + " " + ShiftText(s) + " " + XY(x, y));
  };
  c.OnMouseUp = [&log, n](TObject*, TMouseButton b, TShiftState s, int32_t x, int32_t y) {
    log.push_back(n + " up " + ButtonText(b) + " " + ShiftText(s) + " " + XY(x, y));
  };
  c.OnMouseMove = [&log, n](TObject*, TShiftState s, int32_t x, int32_t y) {
    log.push_back(n + " move " + ShiftText(s) + " " + XY(x, y));
  };
  c.OnClick = [&log, n](TObject*) { log.push_back(n + " click"); };
  c.OnDblClick = [&log, n](TObject*) { log.push_back(n + " dblclick"); };
  c.OnMouseEnter = [&log, n](TObject*) { log.push_back(n + " enter"); };
  c.OnMouseLeave = [&log, n](TObject*) { log.push_back(n + " leave"); };
}

// Logs focus changes and keys in the same way. The handlers receive the key by reference and leave
// it unchanged, so they observe a key without stopping it on its way to the next step.
void WireFocus(TWinControl& c, Lines& log) {
  const std::string n = c.Name();
  c.OnEnter = [&log, n](TObject*) { log.push_back(n + " enter"); };
  c.OnExit = [&log, n](TObject*) { log.push_back(n + " exit"); };
  c.OnKeyDown = [&log, n](TObject*, uint16_t& k, TShiftState s) {
    log.push_back(n + " keydown " + std::to_string(k) + " " + ShiftText(s));
  };
  // Converts the character to int, so that the log holds its code: Tab appears as 9 and 'x' as
  // 120.
  c.OnKeyPress = [&log, n](TObject*, char& k) { log.push_back(n + " keypress " + std::to_string(int(k))); };
}

// Makes a shown form named F whose default origin is (100, 50) on the screen. Tests that compare
// screen positions add this origin, so point (500, 20) in the form becomes (600, 70). The caller
// owns the form, and the form frees the probes it owns.
std::unique_ptr<TForm> ShownForm(int left = 100, int top = 50, int width = 200, int height = 100) {
  auto form = std::make_unique<TForm>(nullptr);
  form->SetName("F");
  form->SetBounds(left, top, width, height);
  form->Show();
  return form;
}

}  // namespace

// ---- components and trees --------------------------------------------------------

TEST(Components, LoadingRunsLoadedOwnedFirstAndStatesPassToNewComponents) {
  // Checks the loading state through a tree three levels deep: Root owns C1 and C2, and C1 owns
  // G1.
  Lines log;
  class TLoading : public TComponent {
   public:
    TLoading(TComponent* Owner, Lines* Log, const char* AName) : TComponent(Owner), FLog(Log) { SetName(AName); }

   protected:
    void Loaded() override {
      // The inherited method runs before the log line. The expected names carry no " still
      // loading", so csLoading is already off when the line is written.
      TComponent::Loaded();
      FLog->push_back(Name() + (ComponentState().Contains(csLoading) ? " still loading" : ""));
    }

   private:
    Lines* FLog;
  };
  TLoading root(nullptr, &log, "Root");
  auto* c1 = new TLoading(&root, &log, "C1");
  new TLoading(c1, &log, "G1");
  new TLoading(&root, &log, "C2");
  root.BeginLoad();
  EXPECT_TRUE(c1->ComponentState().Contains(csLoading));
  // Takes csLoading from its loading owner although BeginLoad ran before it existed. EndLoad then
  // reaches it like the others, which is why it appears in the log after C2.
  auto* late = new TLoading(&root, &log, "Late");  // made while its owner loads
  EXPECT_TRUE(late->ComponentState().Contains(csLoading));
  root.EndLoad();
  // Owned components come before their owner, in the order of creation: G1 before C1, then C2 and
  // Late, and Root last.
  EXPECT_EQ(log, (Lines{"G1", "C1", "C2", "Late", "Root"}));
  EXPECT_FALSE(late->ComponentState().Contains(csLoading));
  root.EndLoad();  // nothing is loading any more
  EXPECT_EQ(log.size(), 5u);

  root.SetDesigning(true);
  // Takes csDesigning from its owner when constructed. It is a local declared after root, so it is
  // destroyed first and is not left for root to free.
  TComponent designed(&root);
  EXPECT_TRUE(designed.ComponentState().Contains(csDesigning));
  EXPECT_FALSE(TComponent(nullptr).ComponentState().Contains(csDesigning));
}

// Separates the two relations between controls: the owner, given to the constructor, and the
// parent, given to SetParent. The form owns the four lasting components, but two of them have the
// panel as parent, and freeing follows the parent first.
TEST(Controls, OwnershipAndFreeingOrder) {
  TAppGuard app;
  Lines log;
  auto* form = new TMortal<TForm>(nullptr, &log, "Form");
  // It is the first entry among the form's components but later becomes a child of the panel.
  // Freeing in plain owner order would log it before "Panel", so this entry tells the two orders
  // apart.
  auto* early = new TMortal<TCustomControl>(form, &log, "Early");  // made before its parent
  auto* panel = new TMortal<TCustomControl>(form, &log, "Panel");
  panel->SetParent(form);
  early->SetParent(panel);
  (new TMortal<TGraphicControl>(form, &log, "Button"))->SetParent(panel);
  new TMortal<TComponent>(form, &log, "Helper");
  EXPECT_EQ(form->ComponentCount(), 4);
  EXPECT_EQ(panel->ControlCount(), 2);
  EXPECT_EQ(early->Parent(), panel);

  // Deleting a control takes it out of its parent and its owner.
  auto* spare = new TMortal<TGraphicControl>(form, &log, "Spare");
  spare->SetParent(panel);
  // The counts afterwards are the same as before Spare was made, 2 controls and 4 components.
  // Neither list keeps a pointer that a later delete of the form would free a second time.
  delete spare;
  EXPECT_EQ(log, Lines{"Spare"});
  EXPECT_EQ(panel->ControlCount(), 2);
  EXPECT_EQ(form->ComponentCount(), 4);

  EXPECT_THROW(panel->SetParent(panel), EInvalidOperation);
  // A try block is used here because the message is checked too. ADD_FAILURE makes the test fail
  // if SetParent returns normally. The panel already lies inside the form, so this would close a
  // loop of parents, and it is refused with the same text as a control made its own parent.
  try {
    form->SetParent(panel);
    ADD_FAILURE();
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message(), "A control cannot have itself as its parent");
  }
  // The panel has two children, at indices 0 and 1, so 2 is the first index out of range.
  EXPECT_THROW(panel->Controls(2), EListError);

  // The children go with their parent, the top of the z-order first and each
  // parent before its own children; the other owned components after them.
  log.clear();
  delete form;
  // Button was put into the panel after Early, so it is on top and goes first. Helper has no
  // parent and is freed with the form's remaining components.
  EXPECT_EQ(log, (Lines{"Form", "Panel", "Button", "Early", "Helper"}));
}

// Follows one windowed probe and its graphic child through a single sequence of steps. A mark made
// by Invalidate and an actual paint are counted separately, because several marks may end in one
// paint.
TEST(Controls, PaintAndInvalidateCounters) {
  TAppGuard app;
  auto c = std::make_unique<TProbe>(nullptr, nullptr, "C", Rect(0, 0, 20, 10));
  // Both owned by c and a child of c, so it is freed with c and needs no delete here.
  auto* g = new TGraphicProbe(c.get(), c.get(), "G", Rect(2, 2, 7, 7));
  TApplication& a = Application();
  // Construction (bounds, the parent's font) invalidated already: count from here.
  const int64_t c0 = c->InvalidateCount(), g0 = g->InvalidateCount();
  // The four numbers are running totals and not the change made by one step. Paints count from
  // zero, invalidations from the baselines c0 and g0. A step added in the middle therefore shifts
  // the numbers of the rows after it.
  struct Step {
    const char* What;
    std::function<void()> Act;
    int64_t Paints, Invalidates, GPaints, GInvalidates;
    bool Pending;
  };
  // In the row "marks coalesce", three Invalidate calls raise the invalidations from 0 to 3 while
  // paints stay at 1, and the next row paints once, giving 2. Calling Paint directly raises the
  // count of c to 5 but leaves its child at 4, since that call does not run the whole paint pass.
  // A windowed control that only moves keeps its surface, whereas a resize needs a new paint.
  const Step steps[] = {
      {"new control", [] {}, 0, 0, 0, 0, true},
      {"the first pass paints parent and child", [&] { a.ProcessMessages(); }, 1, 0, 1, 0, false},
      {"marks coalesce", [&] { c->Invalidate(); c->Invalidate(); c->Invalidate(); }, 1, 3, 1, 0, true},
      {"the queue paints once", [&] { EXPECT_TRUE(a.ProcessMessages()); }, 2, 3, 2, 0, false},
      {"nothing left to do", [&] { EXPECT_FALSE(a.ProcessMessages()); }, 2, 3, 2, 0, false},
      {"Repaint paints at once", [&] { c->Repaint(); }, 3, 4, 3, 0, false},
      {"Update without a mark", [&] { c->Update(); }, 3, 4, 3, 0, false},
      {"a setter invalidates", [&] { c->SetColor(clBlue); }, 3, 5, 3, 0, true},
      {"the same value does nothing", [&] { c->SetColor(clBlue); }, 3, 5, 3, 0, true},
      {"Update paints", [&] { c->Update(); }, 4, 5, 4, 0, false},
      {"Paint called directly", [&] { c->Paint(); }, 5, 5, 4, 0, false},
      {"a graphic child alone", [&] { g->Invalidate(); a.ProcessMessages(); }, 5, 5, 5, 1, false},
      {"hidden: marked, not painted", [&] { c->Hide(); c->Invalidate(); a.ProcessMessages(); }, 5, 6, 5, 1, true},
      {"shown again", [&] { c->Show(); a.ProcessMessages(); }, 6, 6, 6, 1, false},
      {"moving a windowed control", [&] { c->SetLeft(7); }, 6, 6, 6, 1, false},
      {"resizing", [&] { c->SetWidth(30); }, 6, 7, 6, 1, true},
      {"loading holds the paint", [&] { c->BeginLoad(); a.ProcessMessages(); }, 6, 7, 6, 1, true},
      {"until loading ends", [&] { c->EndLoad(); a.ProcessMessages(); }, 7, 7, 7, 1, false},
      {"moving a graphic control", [&] { g->SetLeft(3); a.ProcessMessages(); }, 7, 7, 8, 2, false},
  };
  for (const Step& s : steps) {
    s.Act();
    EXPECT_EQ(c->PaintCount(), s.Paints) << s.What;
    EXPECT_EQ(c->InvalidateCount() - c0, s.Invalidates) << s.What;
    EXPECT_EQ(g->PaintCount(), s.GPaints) << s.What;
    EXPECT_EQ(g->InvalidateCount() - g0, s.GInvalidates) << s.What;
    EXPECT_EQ(c->PaintPending(), s.Pending) << s.What;
  }
  // Hiding, showing, moving and resizing must keep the window that was made at first. A second
  // creation would show here as 2.
  EXPECT_EQ(c->CreateWndCount, 1);
}

// Guards against endless recursion: a Draw handler that marks its own control and runs the queue
// must not enter its own paint again.
TEST(Controls, PaintThatRunsTheQueueDoesNotPaintItselfAgain) {
  TAppGuard app;
  TProbe c(nullptr, nullptr, "C", Rect(0, 0, 4, 4));
  int nested = 0;
  c.Draw = [&](TCanvas&) {
    c.Invalidate();  // wants another paint while painting
    // ProcessMessages reports whether it did anything. While c is being painted its new mark is
    // passed over, so the result is false, nested stays 0 and the mark waits for the next pass.
    if (Application().ProcessMessages()) ++nested;
  };
  Application().ProcessMessages();
  EXPECT_EQ(c.PaintCount(), 1);
  EXPECT_EQ(nested, 0);
  EXPECT_TRUE(c.PaintPending());
  Application().ProcessMessages();  // the next pass paints it once more
  EXPECT_EQ(c.PaintCount(), 2);
}

// Builds a form with a painted band, a graphic child, a windowed child above it and a hidden one,
// then reads single pixels. A pixel of the wrong colour shows which layer was drawn in the wrong
// order or left out.
TEST(Controls, RenderingAFormWithChildren) {
  TAppGuard app;
  TForm form(nullptr);
  form.SetBounds(0, 0, 120, 80);
  form.SetColor(clWhite);
  form.OnPaint = [&](TObject*) {  // a green band across the form
    form.Canvas().Brush().SetColor(clGreen);
    form.Canvas().FillRect(Rect(0, 40, 120, 50));
  };
  // A graphic child: a red square, and magenta ANDed over what lies beneath.
  auto* g = new TGraphicProbe(&form, &form, "G", Rect(60, 30, 100, 60));
  // Drawing uses the child's own coordinates, so (0, 0) is (60, 30) on the form. The AND copy
  // combines the mask with what the surface already holds, so the result is right only if the
  // parent was copied there before Draw runs.
  g->Draw = [](TCanvas& c) {
    TBitmap mask(40, 30);
    mask.Canvas().Brush().SetColor(clFuchsia);
    mask.Canvas().FillRect(Rect(0, 0, 40, 30));
    c.SetCopyMode(cmSrcAnd);
    c.Draw(0, 0, mask);
    // The copy mode stays on the canvas until it is changed, so it is put back once the mask has
    // been drawn.
    c.SetCopyMode(cmSrcCopy);
    c.Brush().SetColor(clRed);
    c.FillRect(Rect(0, 0, 4, 4));
  };
  // A windowed child overlapping it lies above it.
  new TProbe(&form, &form, "W", Rect(50, 35, 70, 55), clBlue);
  auto* hidden = new TProbe(&form, &form, "H", Rect(0, 0, 10, 10), clYellow);
  hidden->Hide();

  TBitmap shot;
  form.PaintTo(shot);  // the form was never shown: PaintTo paints what it needs
  ASSERT_EQ(shot.Width(), 120);
  ASSERT_EQ(shot.Height(), 80);
  // The right and bottom edges of a rectangle are exclusive. The windowed child covers 50 to 69
  // and 35 to 54, so (69, 54) is its last pixel and (70, 55) already shows the graphic child. At
  // (80, 45) the green band and magenta have no colour bits in common, so the AND gives black.
  const struct {
    int X, Y;
    TColor Color;
    const char* What;
  } pixels[] = {
      {2, 2, clWhite, "the form (the hidden child is left out)"},
      {5, 45, clGreen, "the form's band"},
      {61, 31, clRed, "the graphic child's square"},
      {80, 35, clFuchsia, "white AND magenta"},
      {80, 45, clBlack, "green AND magenta"},
      {65, 38, clBlue, "the windowed child above the graphic one"},
      {69, 54, clBlue, "the windowed child's last pixel"},
      {70, 55, clFuchsia, "just beyond it"},
      {100, 45, clGreen, "right of the graphic child"},
  };
  for (const auto& p : pixels) EXPECT_EQ(shot.GetPixel(p.X, p.Y), p.Color) << p.What;
  // The graphic child's surface holds the parent beneath it.
  EXPECT_EQ(g->Surface().GetPixel(20, 15), clBlack);
  EXPECT_EQ(form.Surface().GetPixel(65, 38), clWhite);  // the windowed child is not on the form's surface

  // Onto another canvas at an offset, cut to the target.
  TBitmap big(50, 50);
  // With this offset, pixel (x, y) of the target shows (x + 60, y + 30) of the form. So (1, 1)
  // shows the red square at (61, 31), (5, 20) the blue child at (65, 50), and (45, 45) the white
  // form at (105, 75).
  form.PaintTo(big.Canvas(), -60, -30);
  EXPECT_EQ(big.GetPixel(1, 1), clRed);
  EXPECT_EQ(big.GetPixel(5, 20), clBlue);
  EXPECT_EQ(big.GetPixel(45, 45), clWhite);
  // PaintTo must leave the caller's canvas with the copy mode it had, even though a child used the
  // AND mode while it was drawn.
  EXPECT_EQ(big.Canvas().CopyMode(), cmSrcCopy);

  // A graphic control alone, over a parent that waits for its paint.
  form.SetColor(clYellow);
  TBitmap alone;
  // The new form colour is still waiting for its paint, and the child's pixels depend on it.
  // PaintTo on the child therefore paints the parent first, which is why the form has no paint
  // pending afterwards.
  g->PaintTo(alone);
  EXPECT_EQ(alone.Width(), 40);
  EXPECT_EQ(alone.GetPixel(20, 5), clRed);  // yellow AND magenta
  EXPECT_FALSE(form.PaintPending());
}

// The two graphic probes share one place and the two windowed probes another, so one pixel in each
// place tells which of the pair is on top. The control added last starts on top.
TEST(Controls, ZOrderDecidesWhatShows) {
  TAppGuard app;
  TProbe parent(nullptr, nullptr, "P", Rect(0, 0, 30, 10), clWhite);
  auto fill = [](TColor color) {
    return [color](TCanvas& c) {
      c.Brush().SetColor(color);
      c.FillRect(Rect(0, 0, 10, 10));
    };
  };
  auto* g1 = new TGraphicProbe(&parent, &parent, "G1", Rect(0, 0, 10, 10));
  auto* g2 = new TGraphicProbe(&parent, &parent, "G2", Rect(0, 0, 10, 10));
  g1->Draw = fill(clRed);
  g2->Draw = fill(clBlue);
  auto* w1 = new TProbe(&parent, &parent, "W1", Rect(15, 0, 25, 10), clLime);
  new TProbe(&parent, &parent, "W2", Rect(15, 0, 25, 10), clNavy);
  TBitmap shot;
  parent.PaintTo(shot);
  EXPECT_EQ(shot.GetPixel(5, 5), clBlue);
  EXPECT_EQ(shot.GetPixel(20, 5), clNavy);
  g1->BringToFront();
  w1->BringToFront();
  // Controls are listed from the bottom to the top. With four children, index 3 is the frontmost
  // and index 0 the rearmost, which the SendToBack check below uses.
  EXPECT_EQ(parent.Controls(3), w1);
  parent.PaintTo(shot);
  EXPECT_EQ(shot.GetPixel(5, 5), clRed);
  EXPECT_EQ(shot.GetPixel(20, 5), clLime);
  g1->SendToBack();
  EXPECT_EQ(parent.Controls(0), g1);
  parent.PaintTo(shot);
  EXPECT_EQ(shot.GetPixel(5, 5), clBlue);
}

// A half-transparent graphic control shows what lay beneath it: when a graphic
// sibling below leaves (hidden, moved, deleted, given another parent), the
// area it leaves shows the parent again.
TEST(Controls, GraphicSiblingLeavingLeavesNoStalePixels) {
  TAppGuard app;
  // Six ways for the lower sibling to leave its area. They are called by index, and the checks
  // after the call depend on the positions: 1 is the move away and 2 is the shrinking, where part
  // of it must still be visible.
  const std::function<void(TGraphicProbe*, TWinControl*)> leave[] = {
      [](TGraphicProbe* g, TWinControl*) { g->Hide(); },
      [](TGraphicProbe* g, TWinControl*) { g->SetBounds(60, 60, 20, 20); },
      [](TGraphicProbe* g, TWinControl*) { g->SetBounds(10, 10, 3, 3); },
      [](TGraphicProbe* g, TWinControl*) { delete g; },
      [](TGraphicProbe* g, TWinControl*) { g->SetParent(nullptr); },
      [](TGraphicProbe* g, TWinControl* other) { g->SetParent(other); },
  };
  for (size_t k = 0; k < std::size(leave); ++k) {
    SCOPED_TRACE("way " + std::to_string(k));
    TForm form(nullptr);
    form.SetBounds(0, 0, 100, 100);
    form.SetColor(clWhite);
    form.Show();
    // The last case makes g1 a child of this probe while the form still owns it. The probe is
    // declared after the form and so is destroyed first, taking g1 with it and out of the form's
    // list.
    TProbe other(nullptr, nullptr, "O", Rect(0, 0, 10, 10), clWhite);
    auto* g1 = new TGraphicProbe(&form, &form, "G1", Rect(10, 10, 30, 30));
    // Lies above g1 and covers all of it, but draws only a 5 by 5 corner. Elsewhere its surface
    // holds a copy of what was beneath, so a red pixel could linger there after g1 has gone.
    auto* g2 = new TGraphicProbe(&form, &form, "G2", Rect(0, 0, 50, 50));
    g1->Draw = [](TCanvas& c) {
      c.Brush().SetColor(clRed);
      c.FillRect(Rect(0, 0, 20, 20));
    };
    g2->Draw = [](TCanvas& c) {
      c.Brush().SetColor(clBlue);
      c.FillRect(Rect(0, 0, 5, 5));
    };
    Application().ProcessMessages();
    TBitmap shot;
    form.PaintTo(shot);
    // Confirms first that the red really shows through g2. Otherwise the white expected afterwards
    // would prove nothing.
    ASSERT_EQ(shot.GetPixel(15, 15), clRed);
    leave[k](g1, &other);
    Application().ProcessMessages();
    form.PaintTo(shot);
    EXPECT_EQ(shot.GetPixel(15, 15), clWhite);
    EXPECT_EQ(shot.GetPixel(2, 2), clBlue);
    if (k == 1) {
      // The new bounds cover 60 to 79 in both directions, so the moved probe must also be drawn at
      // its new place.
      EXPECT_EQ(shot.GetPixel(65, 65), clRed);
    } else if (k == 2) {
      EXPECT_EQ(shot.GetPixel(11, 11), clRed);  // what remains of it
    }
  }
}

// ---- mouse ------------------------------------------------------------------------

TEST(Controls, DoubleClickSequence) {
  // Checks the order in which one double click reaches the handlers. The click comes after the
  // first release, OnDblClick comes before the second press, and the second release makes no
  // further click.
  TAppGuard app;
  Lines log;
  auto form = ShownForm();
  auto* a = new TProbe(form.get(), form.get(), "A", Rect(10, 10, 60, 40));
  WireMouse(*a, log);
  Application().PostDoubleClick(a, 5, 6);
  // A double click is four messages: press, release, second press, release.
  EXPECT_EQ(Application().MessageCount(), 4);
  Application().ProcessMessages();
  EXPECT_EQ(log, (Lines{"A enter", "A down L [L] 5,6", "A up L [] 5,6", "A click", "A dblclick",
                        "A down L [LD] 5,6", "A up L [] 5,6"}));

  // Without csDoubleClicks the double click arrives as a second press.
  log.clear();
  // Removes one style and keeps the others. The same four messages now give two ordinary presses
  // without the D in the shift text. The right button is used, so no click is logged either, and
  // there is no enter because the pointer is already over the control.
  a->SetControlStyle(a->ControlStyle() - TControlStyle{csDoubleClicks});
  Application().PostDoubleClick(a, 5, 6, mbRight, {ssCtrl});
  Application().ProcessMessages();
  EXPECT_EQ(log, (Lines{"A down R [CR] 5,6", "A up R [C] 5,6", "A down R [CR] 5,6", "A up R [C] 5,6"}));
}

// A press gives A the mouse until the release, so moves go to A wherever the pointer is, while
// enter and leave still follow the pointer. Each row names its target control and coordinates
// local to that control, and expects them converted to the receiver's.
TEST(Controls, CaptureHoverAndRouting) {
  TAppGuard app;
  Lines log;
  auto form = ShownForm();  // at (100, 50) on the screen
  auto* a = new TProbe(form.get(), form.get(), "A", Rect(10, 10, 60, 40));
  auto* b = new TGraphicProbe(form.get(), form.get(), "B", Rect(100, 10, 150, 40));
  WireMouse(*form, log);
  WireMouse(*a, log);
  WireMouse(*b, log);
  TApplication& ap = Application();
  struct Step {
    TMessage Message;
    Lines Expected;
    TControl* Capture;
  };
  // The point (110, 20) on the form is (100, 10) for A, whose corner is at (10, 10), and (10, 10)
  // for B, whose corner is at (100, 10). So the same move is logged differently depending on
  // whether A still holds the mouse.
  const Step steps[] = {
      {TMessage::MouseDown(a, mbLeft, {}, 5, 5), {"A enter", "A down L [L] 5,5"}, a},
      // Over B, the pointer's control changes but A keeps the mouse.
      {TMessage::MouseMove(form.get(), {}, 110, 20), {"A leave", "B enter", "A move [L] 100,10"}, a},
      // Outside the form, with negative coordinates.
      {TMessage::MouseMove(form.get(), {}, -20, -30), {"B leave", "A move [L] -30,-40"}, a},
      // The release outside clicks nothing and ends the capture.
      {TMessage::MouseUp(form.get(), mbLeft, {}, -20, -30), {"A up L [] -30,-40"}, nullptr},
      {TMessage::MouseMove(form.get(), {ssShift}, 110, 20), {"B enter", "B move [S] 10,10"}, nullptr},
      {TMessage::MouseMove(b, {}, 5, 5), {"B move [] 5,5"}, nullptr},
      {TMessage::MouseMove(form.get(), {}, 70, 20), {"B leave", "F enter", "F move [] 70,20"}, nullptr},
      {TMessage::MouseMove(form.get(), {}, 500, 20), {"F leave"}, nullptr},
  };
  for (const Step& s : steps) {
    log.clear();
    ap.Dispatch(s.Message);
    EXPECT_EQ(log, s.Expected) << (s.Expected.empty() ? "" : s.Expected.back());
    EXPECT_EQ(a->MouseCapture(), s.Capture == a);
  }
  // The last step was at (500, 20) on the form, and the form's origin (100, 50) is added to it.
  // The position is kept even though the pointer has left the form.
  EXPECT_EQ(Screen().CursorPos(), Point(600, 70));

  // A disabled control lets the mouse through to its parent.
  b->SetEnabled(false);
  log.clear();
  ap.Dispatch(TMessage::MouseDown(form.get(), mbLeft, {}, 110, 20));
  ap.Dispatch(TMessage::MouseUp(form.get(), mbLeft, {}, 110, 20));
  EXPECT_EQ(log, (Lines{"F enter", "F down L [L] 110,20", "F up L [] 110,20", "F click"}));

  // Messages for a deleted control go with it; nothing reaches a null target.
  ap.Post(TMessage::MouseDown(a, mbLeft, {}, 1, 1));
  ap.Post(TMessage::MouseDown(nullptr, mbLeft, {}, 1, 1));
  delete a;
  // Two messages were posted. The one aimed at A is removed when A is deleted, and the one without
  // a target stays.
  EXPECT_EQ(ap.MessageCount(), 1);
  ap.ProcessMessages();
  ap.ClearMessages();
}

// A drag belongs to the control where its button went down: a control that
// the pointer reaches with a button held since a press elsewhere (outside the
// form, on a control that lost the capture since) sees no button in the
// moves and no release, which goes to the control pressed; whatever the
// message says is held.
TEST(Controls, HeldButtonsBelongToTheControlPressed) {
  // The messages deliberately claim that a button is held, while the expected text shows only the
  // buttons that belong to the receiving control.
  TAppGuard app;
  Lines log;
  auto form = ShownForm();  // at (100, 50) on the screen
  auto* a = new TProbe(form.get(), form.get(), "A", Rect(10, 10, 60, 40));
  auto* b = new TGraphicProbe(form.get(), form.get(), "B", Rect(100, 10, 150, 40));
  auto* c = new TProbe(form.get(), form.get(), "C", Rect(10, 50, 60, 90));
  WireMouse(*a, log);
  WireMouse(*b, log);
  WireMouse(*c, log);
  TApplication& ap = Application();
  struct Step {
    std::function<void()> Do;
    Lines Expected;
  };
  // Wraps a message in a function, so that sending a message and changing a control can stand in
  // the same table. The message is copied into the function, because the temporary passed in is
  // gone by the time the step runs.
  const auto send = [&ap](TMessage M) { return [&ap, M] { ap.Dispatch(M); }; };
  const TShiftState left{ssLeft};
  // The form is 200 wide, so a press at 300 falls outside it and belongs to none of the wired
  // probes. A release at (5, 5) in C is (15, 55) on the form, which is (5, 45) for A at (10, 10).
  // In the last rows (5, 5) in A is (15, 15) on the form and (5, -35) for C at (10, 50).
  const Step steps[] = {
      // Pressed outside the form.
      {send(TMessage::MouseDown(form.get(), mbLeft, {}, 300, 20)), {}},
      {send(TMessage::MouseMove(form.get(), left, 20, 20)), {"A enter", "A move [] 10,10"}},
      {send(TMessage::MouseMove(b, left, 5, 5)), {"A leave", "B enter", "B move [] 5,5"}},
      {send(TMessage::MouseDown(b, mbRight, {}, 6, 6)), {"B down R [R] 6,6"}},
      {send(TMessage::MouseMove(b, left + TShiftState{ssRight}, 7, 7)), {"B move [R] 7,7"}},
      {send(TMessage::MouseUp(b, mbLeft, {}, 8, 8)), {}},
      {send(TMessage::MouseUp(b, mbRight, {}, 8, 8)), {"B up R [] 8,8"}},
      // Pressed on A, which loses the capture while the button is held.
      {send(TMessage::MouseDown(a, mbLeft, {}, 5, 5)), {"B leave", "A enter", "A down L [L] 5,5"}},
      {[&] { a->SetEnabled(false); }, {"A leave"}},
      {send(TMessage::MouseMove(c, left, 5, 5)), {"C enter", "C move [] 5,5"}},
      {send(TMessage::MouseUp(c, mbLeft, {}, 5, 5)), {"A up L [] 5,45"}},
      {[&] { a->SetEnabled(true); }, {}},
      // Taking the capture takes the buttons held.
      {send(TMessage::MouseDown(form.get(), mbLeft, {}, 300, 20)), {"C leave"}},
      {[&] { c->SetMouseCapture(true); }, {}},
      {send(TMessage::MouseMove(a, left, 5, 5)), {"A enter", "C move [L] 5,-35"}},
      {send(TMessage::MouseUp(a, mbLeft, {}, 5, 5)), {"C up L [] 5,-35"}},
  };
  for (const Step& s : steps) {
    log.clear();
    s.Do();
    EXPECT_EQ(log, s.Expected) << (s.Expected.empty() ? "" : s.Expected.back());
  }
}

// Every control that saw a press sees its button end, whatever its handlers
// do: the release (wherever the pointer is, also hidden, disabled or without
// the capture since; no click then), or CM_CANCELMODE as soon as the button
// is taken from it.
TEST(Controls, EveryPressSeesItsButtonEnd) {
  // Gives the case functions access to the objects of the current run. C is a reference to the
  // pointer so that a case can clear it after deleting the probe, and Other refers to a variable
  // of the loop, so a form made in a queued call lives on after that call.
  struct Env {
    TApplication& Ap;
    TForm& F;
    TProbe& A;
    TProbe*& C;
    std::unique_ptr<TForm>& Other;
  };
  struct Case {
    // InPress may be empty, and then A simply keeps the capture that its press gave it.
    // CaptureAfter is true just for the case that never ends the press.
    const char* Name;
    // Runs inside A's OnMouseDown, after "A down".
    std::function<void(TProbe& A, TProbe& C)> InPress;
    // Posts what follows the press on A at (5, 5).
    std::function<void(Env&)> Then;
    Lines Expected;  // after "A enter", "A down"
    bool CaptureAfter = false;
  };
  const TShiftState left{ssLeft};
  const auto releaseCapture = [](TProbe& A, TProbe&) { A.SetMouseCapture(false); };
  // Each case ends A's press in another way, and the expected lines show which ending A sees. A
  // release keeps its place relative to A: (-20, -30) on the form is logged as (-30, -40). A
  // cancel comes instead when another control takes the button or a form shows.
  const Case cases[] = {
      {"capture released in the press, let go outside the form", releaseCapture,
       [&](Env& e) {
         e.Ap.Post(TMessage::MouseMove(&e.A, left, 6, 6));
         e.Ap.Post(TMessage::MouseMove(&e.F, left, -20, -30));
         e.Ap.Post(TMessage::MouseUp(&e.F, mbLeft, {}, -20, -30));
       },
       {"A move [L] 6,6", "A leave", "A up L [] -30,-40"}},
      {"capture released in the press, let go over another control", releaseCapture,
       [&](Env& e) {
         e.Ap.Post(TMessage::MouseMove(e.C, left, 5, 5));
         e.Ap.Post(TMessage::MouseUp(e.C, mbLeft, {}, 5, 5));
       },
       {"A leave", "C enter", "C move [] 5,5", "A up L [] 5,45"}},
      {"hidden in the press", [](TProbe& A, TProbe&) { A.Hide(); },
       [](Env& e) { e.Ap.Post(TMessage::MouseUp(&e.F, mbLeft, {}, 20, 20)); }, {"A leave", "A up L [] 10,10"}},
      {"disabled in the press", [](TProbe& A, TProbe&) { A.SetEnabled(false); },
       [](Env& e) { e.Ap.Post(TMessage::MouseUp(&e.F, mbLeft, {}, 20, 20)); }, {"A leave", "A up L [] 10,10"}},
      {"the control a queued release names deleted before it comes", nullptr,
       [&](Env& e) {
         e.Ap.Post(TMessage::MouseMove(e.C, left, 5, 5));
         e.Ap.Post(TMessage::Invoke([&e] {
           delete e.C;
           e.C = nullptr;
         }));
         // The pointer is read here, while the probe is still alive, so the message names C and is
         // queued behind the call that deletes it. A must still see its release, at the same point
         // in its own coordinates, (5, 45), and before the move that follows.
         e.Ap.Post(TMessage::MouseUp(e.C, mbLeft, {}, 5, 5));
         e.Ap.Post(TMessage::MouseMove(&e.A, {}, 1, 1));
       },
       {"A leave", "C enter", "A move [L] 5,45", "A up L [] 5,45", "A enter", "A move [] 1,1"}},
      {"another control takes the capture", nullptr,
       [](Env& e) {
         // Taking the capture also takes the held button from A, so A is cancelled and C receives
         // the release. C had no press of its own, so no click follows.
         e.Ap.Post(TMessage::Invoke([&e] { e.C->SetMouseCapture(true); }));
         e.Ap.Post(TMessage::MouseUp(e.C, mbLeft, {}, 5, 5));
       },
       {"A cancel", "A leave", "C enter", "C up L [] 5,5"}},
      {"another control takes the capture in the press", [](TProbe&, TProbe& C) { C.SetMouseCapture(true); },
       [](Env& e) { e.Ap.Post(TMessage::MouseUp(e.C, mbLeft, {}, 5, 5)); },
       {"A cancel", "A leave", "C enter", "C up L [] 5,5"}},
      {"the button pressed again elsewhere", releaseCapture,
       [](Env& e) {
         e.Ap.Post(TMessage::MouseDown(e.C, mbLeft, {}, 5, 5));
         e.Ap.Post(TMessage::MouseUp(e.C, mbLeft, {}, 5, 5));
       },
       {"A cancel", "A leave", "C enter", "C down L [L] 5,5", "C up L [] 5,5", "C click"}},
      {"a form shows", releaseCapture,
       [](Env& e) {
         e.Ap.Post(TMessage::Invoke([&e] {
           e.Other = std::make_unique<TForm>(nullptr);
           // Placed well away from the first form, so that the pointer stays over A. The showing
           // of the form ends the press, not a move of the pointer.
           e.Other->SetBounds(600, 600, 50, 50);
           e.Other->Show();
         }));
         e.Ap.Post(TMessage::MouseUp(&e.F, mbLeft, {}, 20, 20));
       },
       {"A cancel"}},
      {"nothing yet", nullptr, [](Env&) {}, {}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Name);
    // The guard, log and forms are made anew for each case, because a held button or a capture
    // left by one case would change the next.
    TAppGuard app;
    Lines log;
    std::unique_ptr<TForm> other;
    auto form = ShownForm();  // at (100, 50) on the screen
    auto* a = new TProbe(form.get(), form.get(), "A", Rect(10, 10, 60, 40));
    TProbe* c = new TProbe(form.get(), form.get(), "C", Rect(10, 50, 60, 90));
    WireMouse(*a, log);
    WireMouse(*c, log);
    a->OnControl = [&log](TControlMessage& M) {
      if (M.Msg == CM_CANCELMODE) log.push_back("A cancel");
    };
    // Replaces the handler from WireMouse with one that logs first and then runs InPress, so the
    // effects of the press follow "A down" in the log.
    a->OnMouseDown = [&, k](TObject*, TMouseButton, TShiftState, int32_t, int32_t) {
      log.push_back("A down");
      if (k.InPress) k.InPress(*a, *c);
    };
    Env env{Application(), *form, *a, c, other};
    // The press is only queued here and Then queues the rest. Nothing is delivered until
    // ProcessMessages, so the messages run in the order in which they were posted.
    env.Ap.Post(TMessage::MouseDown(a, mbLeft, {}, 5, 5));
    k.Then(env);
    env.Ap.ProcessMessages();
    Lines expected{"A enter", "A down"};
    expected.insert(expected.end(), k.Expected.begin(), k.Expected.end());
    EXPECT_EQ(log, expected);
    EXPECT_EQ(a->MouseCapture(), k.CaptureAfter);
  }
}

// A handler run while a press is delivered (a nested loop in the cancel of
// the control that lost the button) presses the same button on a third
// control: that control's press ends (CM_CANCELMODE) when the outer press
// takes the button, so the release of the outer press ends the only one
// left.
TEST(Controls, APressMadeByAHandlerEndsWhenTheOuterPressTakesItsButton) {
  // P, Q and R stand side by side, and P's cancel handler presses the button on R while the press
  // on Q is still being delivered. The result must be a single press that is still open, the one
  // on Q.
  TAppGuard app;
  Lines log;
  auto form = ShownForm();  // at (100, 50) on the screen
  auto* p = new TProbe(form.get(), form.get(), "P", Rect(10, 10, 60, 40));
  auto* q = new TProbe(form.get(), form.get(), "Q", Rect(70, 10, 120, 40));
  auto* r = new TProbe(form.get(), form.get(), "R", Rect(130, 10, 180, 40));
  for (TProbe* c : {p, q, r}) {
    WireMouse(*c, log);
    // Without csCaptureMouse a press does not take the capture, so the test follows the ownership
    // of the button alone.
    c->SetControlStyle(c->ControlStyle() - TControlStyle{csCaptureMouse});
    const std::string n = c->Name();
    c->OnControl = [&log, n](TControlMessage& M) {
      if (M.Msg == CM_CANCELMODE) log.push_back(n + " cancel");
    };
  }
  TApplication& ap = Application();
  // Replaces the logging handler that the loop gave to P. The nested press is dispatched, not
  // posted, so it runs completely before the outer press on Q goes on.
  p->OnControl = [&](TControlMessage& M) {
    if (M.Msg != CM_CANCELMODE) return;
    log.push_back("P cancel");
    ap.Dispatch(TMessage::MouseDown(r, mbLeft, {}, 5, 5));
  };
  ap.Dispatch(TMessage::MouseDown(p, mbLeft, {}, 5, 5));
  log.clear();
  // P's release was lost: the button goes down again, on Q.
  ap.Dispatch(TMessage::MouseDown(q, mbLeft, {}, 5, 5));
  ap.Dispatch(TMessage::MouseUp(q, mbLeft, {}, 5, 5));
  // The first five lines up to "R leave" come from the nested press and its end. The outer press
  // then enters Q, cancels R and is delivered, so the one release gives one "Q up" and one click.
  EXPECT_EQ(log, (Lines{"P cancel", "P leave", "R enter", "R down L [L] 5,5", "R leave", "Q enter", "R cancel",
                        "Q down L [L] 5,5", "Q up L [] 5,5", "Q click"}));
}

// The control under the pointer that is hidden, disabled or taken off its
// parent is left as a move away would leave it, and entered again once the
// pointer moves over it again: enters and leaves alternate, and a hot
// control does not stay hot.  A modal form hidden as its ShowModal ends
// leaves its control so too.
TEST(Controls, TheControlUnderThePointerIsLeftWhenItGoes) {
  // Away takes the control from under the pointer and Back restores it, with no mouse message
  // between them. The leave must come from Away itself, and the new enter must wait for the next
  // move.
  struct Case {
    const char* Name;
    std::function<void(TForm& F, TProbe& A)> Away, Back;
  };
  const Case cases[] = {
      {"hidden", [](TForm&, TProbe& A) { A.Hide(); }, [](TForm&, TProbe& A) { A.Show(); }},
      {"disabled", [](TForm&, TProbe& A) { A.SetEnabled(false); }, [](TForm&, TProbe& A) { A.SetEnabled(true); }},
      {"taken off its parent", [](TForm&, TProbe& A) { A.SetParent(nullptr); },
       [](TForm& F, TProbe& A) { A.SetParent(&F); }},
      {"its parent hidden", [](TForm&, TProbe& A) { A.Parent()->Hide(); },
       [](TForm&, TProbe& A) { A.Parent()->Show(); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Name);
    TAppGuard app;
    Lines log;
    auto form = ShownForm();  // at (100, 50) on the screen
    auto* panel = new TProbe(form.get(), form.get(), "P", Rect(0, 0, 150, 80));
    // Owned by the form but a child of the panel. Taking it off its parent therefore does not lose
    // it, and hiding the panel tests a change made to an ancestor.
    auto* a = new TProbe(form.get(), panel, "A", Rect(10, 10, 60, 40));
    WireMouse(*a, log);
    TApplication& ap = Application();
    ap.Dispatch(TMessage::MouseMove(a, {}, 5, 5));
    k.Away(*form, *a);
    k.Back(*form, *a);
    ap.Dispatch(TMessage::MouseMove(a, {}, 6, 6));
    EXPECT_EQ(log, (Lines{"A enter", "A move [] 5,5", "A leave", "A enter", "A move [] 6,6"}));
  }
  TAppGuard app;
  Lines log;
  auto owner = ShownForm();
  TForm modal(nullptr);
  modal.SetBounds(300, 300, 100, 80);
  auto* b = new TProbe(&modal, &modal, "B", Rect(10, 10, 60, 40));
  WireMouse(*b, log);
  // The same modal form is shown twice. The second "B enter" appears only if closing the form the
  // first time really left B.
  for (int32_t x : {5, 7}) {
    Application().QueueModalScript([&, x](TCustomForm& F) {
      Application().Post(TMessage::MouseMove(b, {}, x, x));
      // The result is set from a queued call behind the mouse move, so the move reaches B before
      // the modal loop ends.
      Application().Post(TMessage::Invoke([&F] { F.SetModalResult(mrOk); }));
    });
    EXPECT_EQ(modal.ShowModal(), mrOk);
  }
  EXPECT_EQ(log, (Lines{"B enter", "B move [] 5,5", "B leave", "B enter", "B move [] 7,7", "B leave"}));
}

TEST(Controls, WheelBubblesUntilHandled) {
  // Each control gets the general wheel event first and then the one for the direction, and the
  // message climbs to the parent until a handler sets handled.
  TAppGuard app;
  Lines log;
  auto form = ShownForm();
  auto* panel = new TProbe(form.get(), form.get(), "P", Rect(10, 10, 110, 90));
  auto* child = new TProbe(form.get(), panel, "C", Rect(10, 10, 50, 50));
  // Logs the distance but leaves handled alone, so the wheel goes on to the panel.
  child->OnMouseWheel = [&](TObject*, TShiftState, int32_t d, TPoint, bool&) {
    log.push_back("C wheel " + std::to_string(d));
  };
  panel->OnMouseWheelDown = [&](TObject*, TShiftState s, TPoint p, bool& handled) {
    log.push_back("P down " + ShiftText(s) + " " + XY(p.X, p.Y));
    handled = true;
  };
  form->OnMouseWheelDown = [&](TObject*, TShiftState, TPoint, bool&) { log.push_back("F down"); };
  form->OnMouseWheelUp = [&](TObject*, TShiftState, TPoint, bool& handled) {
    log.push_back("F up");
    handled = true;
  };
  // The negative distance goes down and stops at the panel, so "F down" must not appear. The
  // second message goes up, where the panel has no handler, and so it reaches the form.
  Application().Dispatch(TMessage::MouseWheel(child, {ssCtrl}, -WHEEL_DELTA, 5, 6));
  Application().Dispatch(TMessage::MouseWheel(child, {}, WHEEL_DELTA, 5, 6));
  // MousePos is in screen coordinates: form (100, 50) + panel (10, 10) + child (10, 10) + (5, 6).
  EXPECT_EQ(log, (Lines{"C wheel -120", "P down [C] 125,76", "C wheel 120", "F up"}));
}

// ---- keyboard and focus --------------------------------------------------------------

TEST(Controls, FocusTabOrderAndDialogKeys) {
  // Walks the focus through one form with the ways a control can be skipped: E3 is no tab stop, E4
  // is disabled, and P is no tab stop but contains one.
  TAppGuard app;
  Lines log;
  auto form = std::make_unique<TForm>(nullptr);
  form->SetName("F");
  auto make = [&](const char* name, TWinControl* parent, bool tabStop) {
    auto* c = new TProbe(form.get(), parent, name, Rect(0, 0, 10, 10));
    c->SetTabStop(tabStop);
    WireFocus(*c, log);
    return c;
  };
  TProbe* e1 = make("E1", form.get(), true);
  TProbe* e2 = make("E2", form.get(), true);
  TProbe* e3 = make("E3", form.get(), false);
  TProbe* e4 = make("E4", form.get(), true);
  TProbe* panel = make("P", form.get(), false);
  TProbe* e5 = make("E5", panel, true);
  e4->SetEnabled(false);
  // Moving E2 to the front pushes E1 back to 1. E5 has order 0 as well, because the order is
  // counted within each parent.
  e2->SetTabOrder(0);
  EXPECT_EQ(e2->TabOrder(), 0);
  EXPECT_EQ(e1->TabOrder(), 1);
  EXPECT_EQ(e5->TabOrder(), 0);
  EXPECT_FALSE(e1->CanFocus());  // the form is not shown
  EXPECT_THROW(e1->SetFocus(), EInvalidOperation);

  form->Show();  // the first tab stop takes the focus
  EXPECT_EQ(Screen().ActiveControl(), e2);
  EXPECT_TRUE(e2->Focused());
  EXPECT_EQ(Screen().ActiveForm(), form.get());
  struct Step {
    TShiftState Shift;
    TWinControl* Focus;
  };
  // Forward from E2 comes E1, then E5 inside the panel, since E3, E4 and P cannot take the stop,
  // and then the circle closes at E2. With Shift the same circle runs backwards.
  const Step tabs[] = {{{}, e1}, {{}, e5}, {{}, e2}, {{ssShift}, e5}, {{ssShift}, e1}};
  for (const Step& s : tabs) {
    Application().PostKey(nullptr, VK_TAB, s.Shift, '\t');
    Application().ProcessMessages();
    EXPECT_EQ(Screen().ActiveControl(), s.Focus);
    EXPECT_EQ(form->ActiveControl(), s.Focus);
  }
  // Only focus moves: no key down or key press reached a control.
  EXPECT_EQ(log, (Lines{"E2 enter", "E2 exit", "E1 enter", "E1 exit", "E5 enter", "E5 exit", "E2 enter", "E2 exit",
                        "E5 enter", "E5 exit", "E1 enter"}));

  // A control that wants tabs keeps them.
  e1->SetFocus();
  e1->DlgCode = DLGC_WANTTAB;
  log.clear();
  Application().PostKey(nullptr, VK_TAB, {}, '\t');
  Application().ProcessMessages();
  EXPECT_EQ(log, (Lines{"E1 keydown 9 []", "E1 keypress 9"}));

  // Arrows move among the parent's focusable controls, tab stop or not,
  // unless the control wants them.
  e1->DlgCode = 0;
  Application().PostKey(nullptr, VK_RIGHT);
  Application().ProcessMessages();
  // E3 was skipped by Tab but is reached by the arrow, because arrows do not ask for a tab stop.
  EXPECT_EQ(Screen().ActiveControl(), e3);
  e3->DlgCode = DLGC_WANTARROWS;
  log.clear();
  Application().PostKey(nullptr, VK_LEFT);
  Application().ProcessMessages();
  EXPECT_EQ(log, Lines{"E3 keydown 37 []"});
  // Wanting Enter and Escape (DLGC_WANTALLKEYS) keeps neither Tab nor arrows.
  e3->DlgCode = DLGC_WANTALLKEYS;
  Application().PostKey(nullptr, VK_LEFT);
  Application().ProcessMessages();
  EXPECT_EQ(Screen().ActiveControl(), e1);
  e3->SetFocus();
  e3->DlgCode = 0;

  // Key preview: the form sees keys first and may take them.
  form->SetKeyPreview(true);
  // Wires the form like the probes; the assignment after it replaces only the key-down handler, so
  // key presses are still logged by this one.
  WireFocus(*form, log);
  form->OnKeyDown = [&](TObject*, uint16_t& k, TShiftState) {
    log.push_back("F keydown " + std::to_string(k));
    // Setting the key to 0 consumes the key down, so E3 does not log it. The character is a
    // message of its own and still arrives, which is why "E3 keypress 120" is expected.
    if (k == 'X') k = 0;
  };
  log.clear();
  Application().PostKey(nullptr, 'X', {}, 'x');
  // Posted without a character, so 'Y' gives key-down lines and no key press.
  Application().PostKey(e3, 'Y', {ssCtrl});
  Application().ProcessMessages();
  EXPECT_EQ(log, (Lines{"F keydown 88", "F keypress 120", "E3 keypress 120", "F keydown 89", "E3 keydown 89 [C]"}));

  // Keys for a disabled control go nowhere; hiding the focused one takes the focus away.
  log.clear();
  Application().Dispatch(TMessage::KeyDown(e4, 'A'));
  EXPECT_TRUE(log.empty());
  EXPECT_THROW(e4->SetFocus(), EInvalidOperation);
  // Focus is not handed on to another control: one exit is logged, no enter follows, and the
  // active control becomes null.
  e3->Hide();
  EXPECT_EQ(log, Lines{"E3 exit"});
  EXPECT_EQ(Screen().ActiveControl(), nullptr);
}

// A handler may delete the control that called it (or its form): nothing
// after the call touches the control again.
TEST(Controls, HandlersThatDeleteTheirControl) {
  TAppGuard app;
  {
    TAliveToken none;
    EXPECT_FALSE(none);
    EXPECT_FALSE(TAliveToken(nullptr));
    auto c = std::make_unique<TGraphicControl>(nullptr);
    // A copied token watches the same object, so both turn false when it is destroyed.
    TAliveToken a(c.get()), b = a;
    EXPECT_TRUE(a && b);
    c.reset();
    EXPECT_FALSE(a || b);
  }
  // Wire puts the deletion into one event of the victim or of its form, and Input sends the
  // message that fires it. The later steps of the same message are then the ones that must stop.
  struct Case {
    const char* Name;
    std::function<void(TProbe& victim, TForm& form, std::function<void()> kill)> Wire;
    std::function<void(TProbe& victim)> Input;
  };
  const Case cases[] = {
      {"mouse up before click",
       [](TProbe& v, TForm&, std::function<void()> kill) {
         v.OnMouseUp = [kill](TObject*, TMouseButton, TShiftState, int32_t, int32_t) { kill(); };
         v.OnClick = [](TObject*) { ADD_FAILURE() << "click after delete"; };
       },
       [](TProbe& v) { Application().PostClick(&v, 5, 5); }},
      {"double click before the press",
       [](TProbe& v, TForm&, std::function<void()> kill) {
         v.OnDblClick = [kill](TObject*) { kill(); };
       },
       [](TProbe& v) { Application().PostDoubleClick(&v, 5, 5); }},
      {"wheel before the down step",
       [](TProbe& v, TForm&, std::function<void()> kill) {
         v.OnMouseWheel = [kill](TObject*, TShiftState, int32_t, TPoint, bool&) { kill(); };
       },
       [](TProbe& v) { Application().Post(TMessage::MouseWheel(&v, {}, -WHEEL_DELTA, 5, 5)); }},
      {"key preview before the control's key down",
       [](TProbe&, TForm& f, std::function<void()> kill) {
         f.SetKeyPreview(true);
         f.OnKeyDown = [kill](TObject*, uint16_t&, TShiftState) { kill(); };
       },
       [](TProbe& v) { Application().PostKey(&v, 'A', {}, 'a'); }},
      {"focus leaving during Tab",
       [](TProbe& v, TForm&, std::function<void()> kill) {
         v.OnExit = [kill](TObject*) { kill(); };
       },
       [](TProbe& v) { Application().PostKey(&v, VK_TAB, {}, '\t'); }},
  };
  for (const Case& k : cases) {
    // Runs each case twice, once deleting just the probe and once the whole form, which takes the
    // probe with it.
    for (bool wholeForm : {false, true}) {
      auto form = ShownForm();
      auto* victim = new TProbe(form.get(), form.get(), "V", Rect(0, 0, 50, 30));
      victim->SetTabStop(true);
      (new TProbe(form.get(), form.get(), "W", Rect(60, 0, 100, 30)))->SetTabStop(true);
      // Focus is set before the handlers are wired, so the exit handler fires later, when Tab
      // moves the focus on to W.
      victim->SetFocus();
      TForm* f = form.get();
      std::function<void()> kill = wholeForm ? std::function<void()>([&form] { form.reset(); })
                                             : std::function<void()>([victim] { delete victim; });
      // Made before the input is sent, because the victim's pointer may not be used once the
      // handler has run. The token also proves that the handler did fire.
      TAliveToken alive(victim);
      k.Wire(*victim, *f, kill);
      k.Input(*victim);
      Application().ProcessMessages();
      EXPECT_FALSE(alive) << k.Name << (wholeForm ? " (form)" : "");
    }
  }
}

// ---- control messages, layout, appearance -------------------------------------------

TEST(Controls, BroadcastAndPostedControlMessages) {
  // Three children log the message number, the parameter and the sender's name, so that both the
  // order and the surviving sender can be compared.
  TAppGuard app;
  Lines log;
  TProbe parent(nullptr, nullptr, "P", Rect(0, 0, 50, 50));
  TProbe* kids[3];
  for (int i = 0; i < 3; ++i) {
    const std::string name = "K" + std::to_string(i);
    kids[i] = new TProbe(&parent, &parent, name.c_str(), Rect(0, 0, 5, 5));
    kids[i]->OnControl = [&log, name, i](TControlMessage& m) {
      auto* sender = dynamic_cast<TProbe*>(m.Sender);
      log.push_back(name + " " + std::to_string(m.Msg) + " " + std::to_string(m.WParam) + " " +
                    (sender ? sender->Name() : "-"));
      // A result other than zero ends the broadcast. K1 answers, so K2 is not asked, and the
      // caller finds the 1 in its own message.
      if (i == 1) m.Result = 1;
    };
  }
  TControlMessage m{CM_BUTTONPRESSED, 7, kids[2], 0, 0};
  parent.Broadcast(m);
  EXPECT_EQ(m.Result, 1);
  const std::string code = std::to_string(CM_BUTTONPRESSED);
  EXPECT_EQ(log, (Lines{"K0 " + code + " 7 K2", "K1 " + code + " 7 K2"}));

  // A posted message whose sender is deleted meanwhile arrives without sender.
  log.clear();
  Application().Post(TMessage::ControlMsg(kids[0], TControlMessage{42, 1, kids[2], 0, 0}));
  // K2 is only the sender here, not the target, so the message itself stays queued. Its sender
  // becomes null, the cast gives null, and the log shows a dash.
  delete kids[2];
  Application().ProcessMessages();
  EXPECT_EQ(log, Lines{"K0 42 1 -"});
}

// The edges are served in a fixed order, whatever the order of creation: top and bottom take the
// full width, left takes the height between them, and the client gets what remains.
TEST(Controls, AlignLaysOutChildren) {
  TAppGuard app;
  TProbe p(nullptr, nullptr, "P", Rect(0, 0, 200, 100));
  auto* top = new TProbe(&p, &p, "T", Rect(5, 5, 50, 25));
  auto* left = new TProbe(&p, &p, "L", Rect(0, 0, 30, 10));
  auto* client = new TProbe(&p, &p, "C", Rect(0, 0, 1, 1));
  auto* bottom = new TProbe(&p, &p, "B", Rect(0, 0, 10, 15));
  top->SetAlign(alTop);
  left->SetAlign(alLeft);
  client->SetAlign(alClient);
  bottom->SetAlign(alBottom);
  // The parent is 200 by 100. The top keeps its height of 20 and the bottom its 15, which leaves
  // 20 to 85 for the left probe with its width of 30, and (30, 20) to (200, 85) for the client.
  EXPECT_EQ(top->BoundsRect(), Rect(0, 0, 200, 20));
  EXPECT_EQ(bottom->BoundsRect(), Rect(0, 85, 200, 100));
  EXPECT_EQ(left->BoundsRect(), Rect(0, 20, 30, 85));
  EXPECT_EQ(client->BoundsRect(), Rect(30, 20, 200, 85));
  p.SetBounds(0, 0, 100, 60);  // the parent's resize lays them out again
  EXPECT_EQ(client->BoundsRect(), Rect(30, 20, 100, 45));
  bottom->Hide();
  // A hidden control gives up its strip, so the client grows from 45 down to the bottom at 60.
  EXPECT_EQ(client->BoundsRect(), Rect(30, 20, 100, 60));
  top->SetHeight(40);
  EXPECT_EQ(client->BoundsRect(), Rect(30, 40, 100, 60));
  p.SetBounds(0, 0, 10, 10);  // too small: the rest has no room, nothing goes negative
  EXPECT_EQ(client->Width(), 0);
  EXPECT_EQ(client->Height(), 0);
}

TEST(Controls, BoundsResizeEventsAndBadValues) {
  TAppGuard app;
  TProbe c(nullptr, nullptr, "C", Rect(0, 0, 10, 10));
  Lines log;
  // Width and height come by reference, so the handler can correct a size as well as refuse it.
  c.OnCanResize = [&](TObject*, int32_t& w, int32_t& h, bool& resize) {
    log.push_back("can " + XY(w, h));
    if (w > 100) resize = false;
    if (h == 7) h = 8;
  };
  c.OnResize = [&](TObject*) { log.push_back("resize " + XY(c.Width(), c.Height())); };
  // The height 7 is changed to 8 by the handler, so OnResize reports 20 by 8. The next call asks
  // for 200 by 9 and is refused, so no second resize line appears.
  c.SetBounds(1, 2, 20, 7);
  c.SetBounds(1, 2, 200, 9);  // refused: only the size stays
  c.SetBounds(5, 5, 20, 8);   // moved only: no size questions
  EXPECT_EQ(log, (Lines{"can 20,7", "resize 20,8", "can 200,9"}));
  EXPECT_EQ(c.BoundsRect(), Rect(5, 5, 25, 13));
  EXPECT_EQ(c.Surface().Width(), 20);
  EXPECT_EQ(c.Surface().Height(), 8);

  // The handler would refuse the large sizes that follow, so it is removed before the limits are
  // tested.
  c.OnCanResize = nullptr;
  // Positions are held within plus and minus 1048576, sizes between 0 and 1048576. The surface has
  // the smaller limit, so the height of the control and that of its surface differ here.
  c.SetBounds(-2000000000, 2000000000, -5, 2000000000);
  EXPECT_EQ(c.Left(), -1048576);
  EXPECT_EQ(c.Top(), 1048576);
  EXPECT_EQ(c.Width(), 0);
  EXPECT_EQ(c.Height(), 1048576);
  EXPECT_EQ(c.Surface().Height(), 8192);  // surfaces stop at 8192 pixels
  EXPECT_EQ(c.Surface().Width(), 0);
  // Sends the largest and the smallest 32-bit coordinates. The smallest is written as a
  // subtraction because the number 2147483648 does not fit in an int.
  Application().Dispatch(TMessage::MouseMove(&c, {}, 2147483647, -2147483647 - 1));
  Application().ProcessMessages();
  EXPECT_EQ(c.PaintCount(), 1);  // a control without width still paints (nothing)
  TBitmap shot(3, 3);
  c.PaintTo(shot);
  // PaintTo sets the bitmap to the size of the surface, not of the control, so the 3 by 3 bitmap
  // becomes 0 by 8192.
  EXPECT_EQ(shot.Width(), 0);
  EXPECT_EQ(shot.Height(), 8192);
  c.SetBounds(0, 0, 3, 2);  // from no width back to some: new pixels are white
  EXPECT_EQ(c.Surface().GetPixel(2, 1), clWhite);
}

TEST(Controls, ParentFontColourAndHint) {
  // Font, colour and hint setting are taken from the parent until the control sets its own value,
  // which ends the link for that property.
  TAppGuard app;
  TProbe p(nullptr, nullptr, "P", Rect(0, 0, 50, 50));
  auto* a = new TProbe(&p, &p, "A", Rect(0, 0, 5, 5));
  auto* b = new TProbe(&p, &p, "B", Rect(0, 0, 5, 5));
  // Owned by p but a child of a, so p's font reaches it only by way of a.
  auto* inner = new TProbe(&p, a, "I", Rect(0, 0, 5, 5));
  EXPECT_TRUE(a->ParentFont());
  p.Font().SetSize(14);
  EXPECT_EQ(a->Font().Size(), 14);
  EXPECT_EQ(inner->Font().Size(), 14);
  // Changing one attribute ends the link for the whole font. The size 14 taken earlier stays, and
  // the later change to 20 passes it by.
  b->Font().SetStyle({fsBold});  // its own font now
  EXPECT_FALSE(b->ParentFont());
  p.Font().SetSize(20);
  EXPECT_EQ(b->Font().Size(), 14);
  EXPECT_EQ(inner->Font().Size(), 20);
  // Joining the parent again takes over its whole font, so the bold style goes as well.
  b->SetParentFont(true);
  EXPECT_EQ(b->Font().Size(), 20);
  EXPECT_FALSE(b->Font().Style().Contains(fsBold));

  // Unlike the font, the colour must be linked explicitly here: b was not linked and keeps
  // clWindow.
  a->SetParentColor(true);
  p.SetColor(clTeal);
  EXPECT_EQ(a->Color(), clTeal);
  EXPECT_EQ(b->Color(), clWindow);
  a->SetColor(clRed);
  EXPECT_FALSE(a->ParentColor());

  p.SetShowHint(true);
  EXPECT_TRUE(inner->ShowHint());
  inner->SetShowHint(false);
  EXPECT_FALSE(inner->ParentShowHint());
}

TEST(Controls, StyleServicesReportNoStyle) {
  // With no style active, a style colour is answered with the matching system colour, and a system
  // colour comes back unchanged. Code that asks the style services therefore needs no separate
  // path for the unstyled case.
  const TCustomStyleServices& s = StyleServices();
  EXPECT_FALSE(s.Enabled());
  EXPECT_TRUE(s.IsSystemStyle());
  EXPECT_EQ(s.GetStyleColor(scWindow), clWindow);
  EXPECT_EQ(s.GetStyleColor(scBorder), clWindowFrame);
  EXPECT_EQ(s.GetStyleFontColor(sfPanelTextNormal), clWindowText);
  EXPECT_EQ(s.GetStyleFontColor(sfPanelTextDisabled), clGrayText);
  EXPECT_EQ(s.GetSystemColor(cl3DLight), cl3DLight);
  TGraphicControl c(nullptr);
  EXPECT_EQ(c.StyleElements(), (TStyleElements{seFont, seClient, seBorder}));
}
