// Memos: keys across lines, line breaks and their two bytes, the Lines
// list, word wrap, scrolling and scroll bars, the mouse, one-line repaints,
// huge texts and handlers that free the memo.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qel/platform/CanvasRecorder.h"
#include "qel/platform/Clipbrd.h"
#include "qel/platform/StdCtrls.h"
#include "qel/platform/tests/AppGuard.h"

using namespace qel;

namespace {

// The caller holds the form by unique_ptr, while the controls created on it are handled as raw
// pointers with the form as owner. The form must therefore outlive each use of the memo, and it is
// declared after TAppGuard so that it is destroyed first.
std::unique_ptr<TForm> ShownForm() {
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBounds(0, 0, 400, 300);
  form->Show();
  return form;
}

TMemo* NewMemo(TForm& form, bool wrap = false, int width = 200, int height = 100) {
  auto* m = new TMemo(&form);
  m->SetParent(&form);
  m->SetBounds(10, 10, width, height);
  m->SetWordWrap(wrap);
  return m;
}

// One input for Input() to post. A nonzero Key makes it a key message with Shift and Char; with
// Key 0 the Text is posted instead, so T() sets Key to 0 and K() leaves Text empty.
struct Step {
  std::string Text;
  uint16_t Key = 0;
  TShiftState Shift;
  char Char = 0;
};
Step T(std::string s) { return Step{std::move(s), 0, {}, 0}; }
Step K(uint16_t key, TShiftState shift = {}, char ch = 0) { return Step{{}, key, shift, ch}; }

// All steps are posted before the queue is run once, so a handler that frees the target on an
// early step leaves later messages waiting for a dead control. Nothing here touches the target
// after ProcessMessages.
void Input(TWinControl* target, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    if (s.Key)
      Application().PostKey(target, s.Key, s.Shift, s.Char);
    else
      Application().PostText(target, s.Text);
  }
  Application().ProcessMessages();
}

// Measures on a bitmap of its own with the control's font, so the expected row height does not
// come from the memo under test.
int LineHeight(TControl& c) {
  TBitmap b(1, 1);
  b.Canvas().Font().Assign(&c.Font());
  return b.Canvas().TextHeight("Wg");
}

const TShiftState kShift{ssShift}, kCtrl{ssCtrl}, kCtrlShift{ssCtrl, ssShift};

}  // namespace

// Positions are byte offsets into Text, where a line break takes two bytes. Each case sets text
// and selection, posts its keys, and compares the text, the selection start and its length.
TEST(Memo, KeysAcrossLines) {
  TAppGuard app;
  struct Case {
    const char* Name;
    std::string Text;
    int Start, Length;
    std::vector<Step> Steps;
    std::string Want;
    int WantStart, WantLength;
  };
  // The breaks lie at 5-6 and 9-10 and the text ends at 16, so a caret at 5 is the end of "alpha"
  // and the next valid place is 7.
  const std::string abc = "alpha\r\nbe\r\ngamma";  // lines at 0, 7, 11
  // Lines start at 0, 7 and 11. One letter throughout keeps columns and pixel positions in step.
  // From offset 4, Down lands at the end of the short line, and the next Down returns to column 4,
  // at 11 + 4 = 15, so the wanted column survives the short line.
  const std::string aba = "aaaaa\r\naa\r\naaaaa";
  // Up on the first line moves the caret to offset 0, and Down on the last moves it to 16, the
  // end. Replacing 6 bytes from offset 3 removes "ha", the break and "be", which joins what is
  // left around the typed "X".
  const Case cases[] = {
      {"enter breaks the line", "abcd", 2, 0, {K(VK_RETURN, {}, '\r')}, "ab\r\ncd", 4, 0},
      {"typing after a break", "", 0, 0, {T("a"), K(VK_RETURN, {}, '\r'), T("b")}, "a\r\nb", 4, 0},
      {"backspace at a line start joins", abc, 7, 0, {K(VK_BACK, {}, '\b')}, "alphabe\r\ngamma", 5, 0},
      {"delete at a line end joins", abc, 5, 0, {K(VK_DELETE)}, "alphabe\r\ngamma", 5, 0},
      {"right steps over the break", abc, 5, 0, {K(VK_RIGHT)}, abc, 7, 0},
      {"left steps back over it", abc, 7, 0, {K(VK_LEFT)}, abc, 5, 0},
      {"down keeps the column", aba, 1, 0, {K(VK_DOWN)}, aba, 8, 0},
      {"down to a short line and on", aba, 4, 0, {K(VK_DOWN), K(VK_DOWN)}, aba, 15, 0},
      {"up from the first line stays", abc, 2, 0, {K(VK_UP)}, abc, 0, 0},
      {"down from the last line goes to the end", abc, 12, 0, {K(VK_DOWN)}, abc, 16, 0},
      {"home and end of a line", abc, 8, 0, {K(VK_END), T("!"), K(VK_HOME), T("?")}, "alpha\r\n?be!\r\ngamma", 8, 0},
      {"ctrl+home and ctrl+end", abc, 8, 0, {K(VK_END, kCtrl), T("."), K(VK_HOME, kCtrl), T(",")},
       ",alpha\r\nbe\r\ngamma.", 1, 0},
      {"shift+down selects across the break", aba, 2, 0, {K(VK_DOWN, kShift)}, aba, 2, 7},
      {"ctrl+shift+end selects to the end", abc, 9, 0, {K(VK_END, kCtrlShift)}, abc, 9, 7},
      {"typing replaces a selection across lines", abc, 3, 6, {T("X")}, "alpX\r\ngamma", 4, 0},
      {"ctrl+right crosses to the next line", "ab\r\ncd", 2, 0, {K(VK_RIGHT, kCtrl)}, "ab\r\ncd", 4, 0},
      {"tab moves the focus without WantTabs", "ab", 1, 0, {K(VK_TAB, {}, '\t')}, "ab", 1, 0},
      {"ctrl+enter breaks anyway", "ab", 1, 0, {K(VK_RETURN, kCtrl, '\n')}, "a\r\nb", 3, 0},
      {"undo joins a typed break", "ab", 1, 0, {K(VK_RETURN, {}, '\r'), K('Z', kCtrl)}, "ab", 1, 0},
      {"a selection start inside a break snaps to the line end", abc, 6, 0, {T("!")}, "alpha!\r\nbe\r\ngamma", 6, 0},
  };
  for (const Case& k : cases) {
    // A new form for each case keeps undo steps, caret and focus of one case out of the next.
    auto form = ShownForm();
    TMemo* m = NewMemo(*form);
    // Gives Tab a second control to move to; the tab case then checks that the memo's text and
    // caret are untouched.
    auto* other = new TEdit(form.get());
    other->SetParent(form.get());
    other->SetBounds(10, 200, 100, 23);
    m->SetText(k.Text);
    m->SetFocus();
    // The start comes before the length, because the length is counted from it.
    m->SetSelStart(k.Start);
    m->SetSelLength(k.Length);
    Input(m, k.Steps);
    EXPECT_EQ(m->Text(), k.Want) << k.Name;
    EXPECT_EQ(m->SelStart(), k.WantStart) << k.Name;
    EXPECT_EQ(m->SelLength(), k.WantLength) << k.Name;
  }
  // WantTabs types the tab; without WantReturns Enter is no line break.
  auto form = ShownForm();
  TMemo* m = NewMemo(*form);
  m->SetFocus();
  m->SetWantTabs(true);
  m->SetWantReturns(false);
  // Only the two masked bits are compared: the memo asks for Tab but not for all keys, since
  // WantReturns is off.
  EXPECT_EQ(m->WMGetDlgCode() & (DLGC_WANTTAB | DLGC_WANTALLKEYS), DLGC_WANTTAB);
  Input(m, {K(VK_TAB, {}, '\t'), T("x"), K(VK_RETURN, {}, '\r')});
  EXPECT_EQ(m->Text(), "\tx");
}

TEST(Memo, ClipboardAcrossLinesAndMaxLength) {
  TAppGuard app;
  auto form = ShownForm();
  TMemo* m = NewMemo(*form);
  m->SetFocus();
  m->SetText("one\r\ntwo\r\nthree");
  m->SetSelStart(1);
  // Seven bytes from offset 1 are "ne", the two bytes of the break and "two".
  m->SetSelLength(7);
  EXPECT_EQ(m->SelText(), "ne\r\ntwo");
  Input(m, {K('C', kCtrl)});
  EXPECT_EQ(Clipboard().AsText(), "ne\r\ntwo");
  // The clipboard mixes the three kinds of line end; pasting turns each into "\r\n", which gives
  // four lines.
  Clipboard().SetAsText("A\nB\rC\r\nD");
  m->SelectAll();
  Input(m, {K('V', kCtrl)});
  EXPECT_EQ(m->Text(), "A\r\nB\r\nC\r\nD");
  EXPECT_EQ(m->Lines().Count(), 4);
  // MaxLength counts line breaks as two bytes, and never keeps half of one.
  m->SetText("ab");
  // With 2 bytes present, the first pasted break makes 4. The second would need 6, so it is
  // dropped whole instead of leaving a lone "\r" at 5. After that "x" fills the fifth byte and "y"
  // is refused.
  m->SetMaxLength(5);
  m->SetSelStart(2);
  Clipboard().SetAsText("\r\n\r\n");
  Input(m, {K('V', kCtrl)});
  EXPECT_EQ(m->Text(), "ab\r\n");
  Input(m, {T("x"), T("y")});
  EXPECT_EQ(m->Text(), "ab\r\nx");
}

// Lines is a view of the memo's text: each edit of the list is checked in Text(), and a final line
// break ends the last line without starting another one in Count().
TEST(Memo, LinesListTheText) {
  TAppGuard app;
  auto form = ShownForm();
  TMemo* m = NewMemo(*form);
  int changes = 0;
  m->OnChange = [&](TObject*) { ++changes; };
  TMemoStrings& lines = m->Lines();
  EXPECT_EQ(lines.Count(), 0);
  lines.Add("first");
  lines.Add("second");
  EXPECT_EQ(m->Text(), "first\r\nsecond\r\n");
  EXPECT_EQ(lines.Count(), 2);
  lines.Insert(1, "middle");
  lines.SetStrings(0, "FIRST");
  EXPECT_EQ(lines.Text(), "FIRST\r\nmiddle\r\nsecond\r\n");
  // The search ignores case.
  EXPECT_EQ(lines.IndexOf("MIDDLE"), 1);
  EXPECT_EQ(lines.IndexOf("none"), -1);
  lines.Delete(2);
  EXPECT_EQ(m->Text(), "FIRST\r\nmiddle\r\n");
  EXPECT_EQ(changes, 5);  // one Change each
  // Two lines are left, so 2 is already past the last readable index, and 3 is past the end for an
  // insert.
  EXPECT_THROW(lines.Strings(2), EListError);
  EXPECT_THROW(lines.Insert(3, "x"), EListError);
  EXPECT_THROW(lines.Delete(-1), EListError);
  // Without a final line break the last line counts, and Add puts one in front.
  m->SetText("a\r\nb");
  EXPECT_EQ(lines.Count(), 2);
  lines.Add("c");
  EXPECT_EQ(m->Text(), "a\r\nb\r\nc\r\n");
  // Deleting from the back keeps the remaining indexes valid.
  lines.Delete(2);
  lines.Delete(1);
  EXPECT_EQ(m->Text(), "a\r\n");
  lines.Delete(0);
  EXPECT_EQ(m->Text(), "");
  // The caret stays with the text around it.
  m->SetText("x\r\ny\r\nz");
  m->SetSelStart(6);  // before "z"
  lines.Insert(0, "new");
  // Inserting "new" and its break in front shifts the caret by 5 bytes, from 6 to 11. SelText is
  // put in front of the byte at the caret so that an unwanted selection would also fail the
  // comparison.
  EXPECT_EQ(m->SelText() + m->Text().substr(static_cast<size_t>(m->SelStart()), 1), "z");
  // To and from string lists.
  TStringList list;
  list.Assign(&lines);
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Strings(3), "z");
  list.SetText("p\nq");
  // Assign replaces the whole text and ends each line with a break, even though the source text
  // "p\nq" had none at its end. AddStrings then appends two more lines.
  lines.Assign(&list);
  EXPECT_EQ(m->Text(), "p\r\nq\r\n");
  lines.AddStrings(list);
  EXPECT_EQ(lines.Count(), 4);
  // Edits made through Lines leave no undo step behind.
  EXPECT_FALSE(m->CanUndo());
}

TEST(Memo, WordWrapMakesRows) {
  TAppGuard app;
  auto form = ShownForm();
  TMemo* m = NewMemo(*form, true, 120, 200);
  m->SetFocus();
  m->SetText("the quick brown fox jumps over the lazy dog again and again\r\nshort");
  const int rows = m->RowCount();
  EXPECT_GT(rows, 3);
  // Down goes row by row inside the wrapped line, then to the next line.
  m->SetSelStart(0);
  Input(m, {K(VK_DOWN)});
  // CaretPos counts lines of the text, not wrapped rows: Y stays 0 while X grows past the first
  // row's length.
  EXPECT_EQ(m->CaretPos().Y, 0);  // still the first line: its second row
  EXPECT_GT(m->CaretPos().X, 10);
  EXPECT_LT(m->CaretPos().X, 30);
  // One Down is already done, so rows - 2 more reach the last row. The first line is 59 bytes and
  // its break 2, so "short" starts at 61.
  for (int i = 1; i < rows - 1; ++i) Input(m, {K(VK_DOWN)});
  EXPECT_GE(m->SelStart(), 61);
  // End stays on its row; the text never scrolls sideways.
  m->SetSelStart(0);
  Input(m, {K(VK_END)});
  EXPECT_LT(m->SelStart(), 20);
  // The rectangle shows which row the caret is drawn on, which the offset alone does not tell.
  EXPECT_EQ(m->CaretRect().Top, m->EditRect().Top);
  // A wider memo wraps into fewer rows; WordWrap off gives one row a line.
  m->SetWidth(300);
  EXPECT_LT(m->RowCount(), rows);
  m->SetWordWrap(false);
  EXPECT_EQ(m->RowCount(), 2);
  // A word wider than the memo breaks between characters, never inside one.
  m->SetWordWrap(true);
  m->SetWidth(40);
  // 30 one-byte letters and two characters of three bytes make the 36 that the caret must reach at
  // the end.
  m->SetText(std::string(30, 'W') + "\xE2\x82\xAC\xE2\x82\xAC");
  EXPECT_GT(m->RowCount(), 3);
  Input(m, {K(VK_END, kCtrl)});
  EXPECT_EQ(m->SelStart(), 36);
}

TEST(Memo, ScrollBarsWheelAndCaretInView) {
  TAppGuard app;
  auto form = ShownForm();
  TMemo* m = NewMemo(*form, false, 200, 100);
  std::string text;
  for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + std::string(i == 7 ? 80 : 0, 'w') + "\r\n";
  m->SetText(text);
  m->SetFocus();
  const int vis = m->VisibleRows();
  EXPECT_EQ(vis, m->EditRect().Height() / LineHeight(*m));
  // The caret keeps in view as it moves down.
  Input(m, {K(VK_END, kCtrl)});
  EXPECT_EQ(m->TopRow(), 41 - vis);
  Input(m, {K(VK_HOME, kCtrl)});
  EXPECT_EQ(m->TopRow(), 0);
  // Bars take room inside the border; the lower arrow steps a row.
  const TRect before = m->EditRect();
  m->SetScrollBars(ssBoth);
  EXPECT_EQ(m->EditRect().Right, before.Right - look::ScrollBarSize + look::TextMargin);
  // With both bars shown the corner belongs to neither, so the lower arrow ends one bar size above
  // the memo's bottom edge.
  const TPoint down{m->Width() - 5, m->Height() - look::ScrollBarSize - 5};
  Application().PostClick(m, down.X, down.Y);
  Application().ProcessMessages();
  EXPECT_EQ(m->TopRow(), 1);
  // The wheel scrolls three rows a notch, clamped at the ends.
  Application().Post(TMessage::MouseWheel(m, {}, -WHEEL_DELTA, 20, 20));
  Application().ProcessMessages();
  EXPECT_EQ(m->TopRow(), 4);
  Application().Post(TMessage::MouseWheel(m, {}, 10 * WHEEL_DELTA, 20, 20));
  Application().ProcessMessages();
  EXPECT_EQ(m->TopRow(), 0);
  m->SetTopRow(INT32_MAX);
  // VisibleRows is asked for again because vis was taken before the bars were added.
  EXPECT_EQ(m->TopRow(), m->RowCount() - m->VisibleRows());
  // The long line scrolls sideways to show the caret at its end.
  m->SetSelStart(0);
  Input(m, {K(VK_DOWN), K(VK_DOWN), K(VK_DOWN), K(VK_DOWN), K(VK_DOWN), K(VK_DOWN), K(VK_DOWN), K(VK_END)});
  const TRect caret = m->CaretRect();
  EXPECT_GE(caret.Left, m->EditRect().Left);
  EXPECT_LT(caret.Left, m->EditRect().Right);
  Input(m, {K(VK_HOME)});
  EXPECT_EQ(m->CaretRect().Left, m->EditRect().Left);
}

TEST(Memo, MouseSelectsAcrossLines) {
  TAppGuard app;
  auto form = ShownForm();
  TMemo* m = NewMemo(*form);
  m->SetText("first line\r\nsecond line\r\nthird");
  const int lh = LineHeight(*m);
  const TRect r = m->EditRect();
  // Half a row is added to aim at the middle of the second row. That line starts at 12: ten
  // letters and a break.
  Application().PostClick(m, r.Left, r.Top + lh + lh / 2);
  Application().ProcessMessages();
  EXPECT_TRUE(m->Focused());
  EXPECT_EQ(m->SelStart(), 12);  // the start of the second line
  EXPECT_EQ(m->CaretPos(), (TPoint{0, 1}));
  Application().Post(TMessage::MouseDown(m, mbLeft, {}, r.Left, r.Top + lh / 2));
  // The pointer ends far to the right of the text, so the selection must stop at the end of the
  // last line.
  Application().Post(TMessage::MouseMove(m, {}, r.Left + 1000, r.Top + 2 * lh + lh / 2));
  Application().Post(TMessage::MouseUp(m, mbLeft, {}, r.Left + 1000, r.Top + 2 * lh + lh / 2));
  Application().ProcessMessages();
  EXPECT_EQ(m->SelText(), m->Text());
  // Below the text, a press goes to the last line.
  Application().PostClick(m, r.Right - 1, r.Bottom - 2);
  Application().ProcessMessages();
  EXPECT_EQ(m->SelStart(), m->GetTextLen());
}

namespace {
// Records the texts drawn on a canvas.
struct TTextLog : TCanvasObserver {
  std::vector<std::string> Texts;
  // Text is only a view, so it is copied into a string that can be compared after the call.
  void CanvasCall(TCanvas&, TCanvasOp Op, std::span<const TPoint>, std::string_view Text) override {
    if (Op == TCanvasOp::TextOut) Texts.emplace_back(Text);
  }
};
}  // namespace

TEST(Memo, AKeystrokeRepaintsOnlyItsLine) {
  TAppGuard app;
  for (bool wrap : {false, true}) {
    auto form = ShownForm();
    TMemo* m = NewMemo(*form, wrap, 200, 150);
    std::string text;
    for (int i = 0; i < 50; ++i) text += "row " + std::to_string(i) + "\r\n";
    m->SetText(text);
    m->SetFocus();
    // "row 0" and its break take 7 bytes, and 4 more lead past "row ".
    m->SetSelStart(11);  // in row 1, after "row "
    // Paints still pending from the setup must run before the observer is attached, or they would
    // show up in the log.
    Application().ProcessMessages();
    TTextLog log;
    m->Canvas().SetObserver(&log);
    Input(m, {T("x")});
    m->Canvas().SetObserver(nullptr);
    EXPECT_EQ(log.Texts, std::vector<std::string>{"row x1"}) << wrap;
    // The picture is the one a full repaint gives.
    TBitmap partial;
    // The copy must be taken before Repaint draws over the surface. It holds the result of the
    // partial repaint, which is then compared pixel by pixel.
    partial.Assign(&m->Surface());
    m->Repaint();
    bool same = true;
    for (int y = 0; y < partial.Height(); ++y)
      for (int x = 0; x < partial.Width(); ++x) same &= partial.GetPixel(x, y) == m->Surface().GetPixel(x, y);
    EXPECT_TRUE(same) << wrap;
    // A caret move repaints the lines it leaves and reaches.
    log.Texts.clear();
    m->Canvas().SetObserver(&log);
    Input(m, {K(VK_DOWN)});
    m->Canvas().SetObserver(nullptr);
    EXPECT_EQ(log.Texts, (std::vector<std::string>{"row x1", "row 2"})) << wrap;
  }
}

TEST(Memo, HugeTexts) {
  TAppGuard app;
  auto form = ShownForm();
  TMemo* m = NewMemo(*form, true);
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "line number " + std::to_string(i) + "\n";
  m->SetText(text);
  m->SetFocus();
  EXPECT_EQ(m->Lines().Count(), 100000);
  // The text ends with a break, so "end" is typed on a new line and raises the count by one.
  Input(m, {K(VK_END, kCtrl), T("end")});
  EXPECT_EQ(m->Lines().Count(), 100001);
  EXPECT_EQ(m->TopRow(), m->RowCount() - m->VisibleRows());
  m->SetSelStart(INT32_MAX);
  EXPECT_EQ(m->SelStart(), m->GetTextLen());
  // X is the column and Y the line, both from zero, so "#" goes in after "lin".
  m->SetCaretPos(TPoint{3, 50000});
  EXPECT_EQ(m->CaretPos(), (TPoint{3, 50000}));
  Input(m, {T("#")});
  EXPECT_EQ(m->Lines().Strings(50000), "lin#e number 50000");
  // A single line of a million bytes, and one of invalid bytes.
  m->SetText(std::string(1000000, 'a'));
  Input(m, {K(VK_END, kCtrl), K(VK_BACK, {}, '\b')});
  EXPECT_EQ(m->GetTextLen(), 999999);
  // These are continuation bytes without a lead byte. Each counts as a character of its own, so
  // Left and Delete remove exactly one.
  m->SetText(std::string(3000, '\x80'));
  Input(m, {K(VK_END, kCtrl), K(VK_LEFT), K(VK_DELETE)});
  EXPECT_EQ(m->GetTextLen(), 2999);
}

TEST(Memo, HandlersMayFreeTheMemo) {
  TAppGuard app;
  struct Case {
    const char* Name;
    std::function<void(TMemo*)> Act;
  };
  const Case cases[] = {
      {"enter", [](TMemo* m) { Input(m, {K(VK_RETURN, {}, '\r')}); }},
      {"ctrl+enter", [](TMemo* m) { Input(m, {K(VK_RETURN, kCtrl, '\n')}); }},
      {"backspace joining lines", [](TMemo* m) { Input(m, {K(VK_HOME), K(VK_BACK, {}, '\b')}); }},
      {"Lines.Add", [](TMemo* m) { m->Lines().Add("x"); }},
      {"Lines.Delete", [](TMemo* m) { m->Lines().Delete(0); }},
  };
  for (const Case& k : cases) {
    auto form = ShownForm();
    TMemo* m = NewMemo(*form);
    m->SetText("a\r\nb");
    // Offset 4 is the end of "b". The backspace case goes Home to 3 first, so that its key joins
    // the two lines.
    m->SetSelStart(4);
    m->SetFocus();
    TAliveToken alive(m);
    // Set last, so that preparing the text cannot trigger it. The memo is deleted while its own
    // handler runs, and the callers inside the memo must then return without touching it.
    m->OnChange = [m](TObject*) { delete m; };
    k.Act(m);
    // The Lines cases post nothing themselves; this also runs whatever is still queued for the
    // freed memo.
    Application().ProcessMessages();
    EXPECT_FALSE(alive) << k.Name;
  }
}
