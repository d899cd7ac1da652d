// Edit boxes: typing, caret and selection by keys and mouse, clipboard,
// undo, MaxLength and UTF-8 boundaries, Change, scrolling, the caret's
// blinking, painting, and handlers that free the edit.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qel/platform/Clipbrd.h"
#include "qel/platform/Grids.h"
#include "qel/platform/StdCtrls.h"
#include "qel/platform/tests/AppGuard.h"

using namespace qel;

namespace {

// The form is created without an owner, so the unique_ptr alone frees it, and the controls created
// with the form as owner go with it. The tests declare their TAppGuard before the form, so the
// form is destroyed first.
std::unique_ptr<TForm> ShownForm() {
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBounds(0, 0, 300, 200);
  form->Show();
  return form;
}

// Returns a plain pointer because the form owns the edit; the caller deletes it only to test early
// removal. Edits made here all land at the same place, 10,10, so a test that clicks or paints two
// of them moves one with SetTop. T may be another class with the same constructor and setters,
// such as TMemo or TComboBox.
template <class T = TEdit>
T* NewEdit(TForm& form, int width = 200) {
  auto* e = new T(&form);
  e->SetParent(&form);
  e->SetBounds(10, 10, width, 23);
  return e;
}

// One input step: typed text, or a key with its shift state and the key
// press it brings (0: none).
struct Step {
  // Read only when Key is 0; a step with a key ignores it.
  std::string Text;
  uint16_t Key = 0;
  TShiftState Shift;
  char Char = 0;
};
Step T(std::string s) { return Step{std::move(s), 0, {}, 0}; }
// Without ch the key brings no key press, as for arrows or Ctrl+V here. Keys that also send a
// character name it, such as '\b' with VK_BACK.
Step K(uint16_t key, TShiftState shift = {}, char ch = 0) { return Step{{}, key, shift, ch}; }

// Posts all the steps before processing any of them. A handler that frees the target on the first
// step therefore runs while the later steps are still queued for it, which HandlersMayFreeTheEdit
// relies on.
void Input(TWinControl* target, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    if (s.Key)
      Application().PostKey(target, s.Key, s.Shift, s.Char);
    else
      Application().PostText(target, s.Text);
  }
  Application().ProcessMessages();
}

// The x of the boundary before byte Offset of the edit's text.
int XAt(TCustomEdit& e, const std::string& text, size_t offset) {
  // The bitmap is never drawn on; its canvas only measures text in the edit's font. No scroll
  // offset is taken into account, so the result matches the screen only while the text is not
  // scrolled. An offset beyond the text makes substr throw.
  TBitmap b(1, 1);
  b.Canvas().Font().Assign(&e.Font());
  return e.EditRect().Left + b.Canvas().TextWidth(std::string_view(text).substr(0, offset));
}

const TShiftState kShift{ssShift}, kCtrl{ssCtrl}, kCtrlShift{ssCtrl, ssShift};

}  // namespace

// ---- typing and moving --------------------------------------------------------------

TEST(Edit, KeysEditAndMove) {
  TAppGuard app;
  struct Case {
    const char* Name;
    std::string Text;
    int Start, Length;
    std::vector<Step> Steps;
    std::string Want;
    int WantStart, WantLength;
  };
  // Characters start at bytes 0, 1 and 3, and the text ends at 6. Two Left keys from 6 therefore
  // stop at 3 and then 1, and Backspace at 6 takes three bytes at once.
  const std::string utf = "a\xC3\xA9\xE2\x82\xAC";  // a, e acute (2 bytes), euro (3 bytes)
  // Start, Length and the wanted values count bytes. In "one two, three" the word stops are 0, 4,
  // 7, 9 and 14: the comma is a stop of its own and takes the space after it along, so Ctrl+Right
  // goes from 7 to 9, and three Ctrl+Left from 14 end at 4.
  const Case cases[] = {
      {"type into empty", "", 0, 0, {T("abc")}, "abc", 3, 0},
      {"insert inside", "ac", 1, 0, {T("b")}, "abc", 2, 0},
      {"replace the selection", "hello", 1, 3, {T("a")}, "hao", 2, 0},
      {"backspace", "abc", 3, 0, {K(VK_BACK, {}, '\b')}, "ab", 2, 0},
      {"backspace at the start", "abc", 0, 0, {K(VK_BACK, {}, '\b')}, "abc", 0, 0},
      {"backspace a selection", "abcd", 1, 2, {K(VK_BACK, {}, '\b')}, "ad", 1, 0},
      {"delete", "abc", 0, 0, {K(VK_DELETE)}, "bc", 0, 0},
      {"delete at the end", "abc", 3, 0, {K(VK_DELETE)}, "abc", 3, 0},
      {"delete a selection", "abcd", 1, 2, {K(VK_DELETE)}, "ad", 1, 0},
      {"ctrl+backspace deletes a word", "one two", 7, 0, {K(VK_BACK, kCtrl, 127)}, "one ", 4, 0},
      {"ctrl+delete deletes a word", "one two", 0, 0, {K(VK_DELETE, kCtrl)}, "two", 0, 0},
      {"left and right", "abc", 3, 0, {K(VK_LEFT), K(VK_LEFT), K(VK_RIGHT)}, "abc", 2, 0},
      {"left stops at the start", "ab", 0, 0, {K(VK_LEFT)}, "ab", 0, 0},
      {"left collapses a selection to its start", "abcd", 1, 2, {K(VK_LEFT)}, "abcd", 1, 0},
      {"right collapses a selection to its end", "abcd", 1, 2, {K(VK_RIGHT)}, "abcd", 3, 0},
      {"shift+left selects", "abc", 3, 0, {K(VK_LEFT, kShift), K(VK_LEFT, kShift)}, "abc", 1, 2},
      {"shift+left then shift+right shrinks", "abc", 3, 0, {K(VK_LEFT, kShift), K(VK_LEFT, kShift), K(VK_RIGHT, kShift)},
       "abc", 2, 1},
      {"shift+home and shift+end", "abcd", 2, 0, {K(VK_HOME, kShift)}, "abcd", 0, 2},
      {"shift+end", "abcd", 1, 0, {K(VK_END, kShift)}, "abcd", 1, 3},
      {"home and end", "abcd", 2, 0, {K(VK_HOME), T("x"), K(VK_END), T("y")}, "xabcdy", 6, 0},
      {"ctrl+right by words", "one two, three", 0, 0, {K(VK_RIGHT, kCtrl), K(VK_RIGHT, kCtrl)}, "one two, three", 7, 0},
      {"ctrl+right over a mark", "one two, three", 7, 0, {K(VK_RIGHT, kCtrl)}, "one two, three", 9, 0},
      {"ctrl+left by words", "one two, three", 14, 0, {K(VK_LEFT, kCtrl), K(VK_LEFT, kCtrl), K(VK_LEFT, kCtrl)},
       "one two, three", 4, 0},
      {"ctrl+shift+left selects a word", "one two", 7, 0, {K(VK_LEFT, kCtrlShift)}, "one two", 4, 3},
      {"left steps over whole characters", utf, 6, 0, {K(VK_LEFT), K(VK_LEFT)}, utf, 1, 0},
      {"backspace removes a whole character", utf, 6, 0, {K(VK_BACK, {}, '\b')}, "a\xC3\xA9", 3, 0},
      {"delete removes a whole character", utf, 1, 0, {K(VK_DELETE)}, "a\xE2\x82\xAC", 1, 0},
      {"typed UTF-8 goes in whole", "ab", 1, 0, {T("\xE2\x82\xAC")}, "a\xE2\x82\xAC" "b", 4, 0},
      {"a broken sequence goes in as its bytes", "", 0, 0, {T("\xE2\x82" "x")}, "\xE2\x82x", 3, 0},
      {"invalid bytes are characters of their own", "a\xFF\x80" "b", 4, 0, {K(VK_LEFT), K(VK_LEFT)}, "a\xFF\x80" "b", 2, 0},
      {"enter, tab, escape and control keys type nothing", "ab", 2, 0,
       {K(VK_RETURN, {}, '\r'), K(VK_ESCAPE, {}, 27), K('B', kCtrl, 2)}, "ab", 2, 0},
      {"up and down do nothing in an edit", "ab", 1, 0, {K(VK_UP), K(VK_DOWN)}, "ab", 1, 0},
      {"alt+letter types nothing, AltGr types", "ab", 2, 0,
       {K('Q', {ssAlt}, 'q'), K('Q', {ssAlt, ssCtrl}, '@'), T("c")}, "ab@c", 4, 0},
  };
  auto form = ShownForm();
  TEdit* e = NewEdit(*form);
  e->SetFocus();
  for (const Case& k : cases) {
    // One edit serves all the cases, so the text, start and length are all set anew. The order
    // matters: the start is clamped to the text present at that moment, and the length is counted
    // from the start.
    e->SetText(k.Text);
    e->SetSelStart(k.Start);
    e->SetSelLength(k.Length);
    Input(e, k.Steps);
    EXPECT_EQ(e->Text(), k.Want) << k.Name;
    EXPECT_EQ(e->SelStart(), k.WantStart) << k.Name;
    EXPECT_EQ(e->SelLength(), k.WantLength) << k.Name;
  }
}

TEST(Edit, SettersClampAndSnapToCharacters) {
  TAppGuard app;
  auto form = ShownForm();
  TEdit* e = NewEdit(*form);
  // The literal is split because a hex escape takes in every hex digit that follows, and b is one.
  // The character boundaries are 0, 1, 4 and 5.
  e->SetText("a\xE2\x82\xAC" "b");  // 5 bytes
  struct Case {
    int Start, Length, WantStart, WantLength;
  };
  // Offsets inside the euro sign snap back to its first byte: start 2 or 3 becomes 1, and start 1
  // with length 2 ends at 3, which snaps to 1 and leaves nothing selected. Start 4 with length -2
  // reaches 2, snaps to 1, and so selects 1 to 4. The last row would overflow an int if start and
  // length were simply added; the start clamps to 5 and the length to 0.
  const Case cases[] = {
      {-5, 0, 0, 0}, {99, 0, 5, 0}, {2, 0, 1, 0}, {3, 0, 1, 0}, {1, 2, 1, 0}, {1, 3, 1, 3},
      {0, 1 << 30, 0, 5}, {4, -2, 1, 3}, {4, -99, 0, 4}, {2147483647, 2147483647, 5, 0},
  };
  for (const Case& k : cases) {
    e->SetSelStart(k.Start);
    e->SetSelLength(k.Length);
    EXPECT_EQ(e->SelStart(), k.WantStart) << k.Start << "," << k.Length;
    EXPECT_EQ(e->SelLength(), k.WantLength) << k.Start << "," << k.Length;
  }
  // A negative length selects backwards: the caret stands at the start.
  e->SetSelStart(4);
  e->SetSelLength(-3);
  EXPECT_EQ(e->CaretPos().X, 1);
  // SetText keeps the caret where the new text allows.
  e->SetSelStart(4);
  // The caret at 4 is clamped to 2, the length of the new text. The longer text set next does not
  // bring the old position back, so the caret stays at 2 and a length of 1 selects the third byte,
  // "y".
  e->SetText("xy");
  EXPECT_EQ(e->SelStart(), 2);
  e->SetText("wxyz");
  EXPECT_EQ(e->SelStart(), 2);
  e->SetSelLength(1);
  EXPECT_EQ(e->SelText(), "y");
  e->SetMaxLength(-3);
  EXPECT_EQ(e->MaxLength(), 0);
  // 0xC3 is just the lead byte of a longer UTF-8 sequence, so a single char cannot hold such a
  // mask.
  e->SetPasswordChar('\xC3');  // not ASCII: a plain mask instead
  EXPECT_EQ(e->PasswordChar(), '*');
}

// ---- Change ------------------------------------------------------------------------

TEST(Edit, ChangeRunsOncePerEdit) {
  TAppGuard app;
  auto form = ShownForm();
  TEdit* e = NewEdit(*form);
  e->SetFocus();
  int changes = 0;
  std::string seen;
  // The text is read inside the handler, so a Change that ran before the new text was in place
  // would leave an old value in seen.
  e->OnChange = [&](TObject* s) {
    ++changes;
    seen = static_cast<TEdit*>(s)->Text();
  };
  struct Case {
    const char* Name;
    std::function<void()> Act;
    int Want;
  };
  Clipboard().SetAsText("paste");
  // The cases run in this order on one edit and build on each other. The first two leave "abc" and
  // the euro sign; the backspace case leaves the caret at 0, which lets Shift+End in the next one
  // select the whole text and Delete empty it. The paste then fills the empty edit and the undo
  // empties it again. Moving or removing a case changes what the later ones start from.
  const Case cases[] = {
      {"three typed characters", [&] { Input(e, {T("abc")}); }, 3},
      {"a three-byte character", [&] { Input(e, {T("\xE2\x82\xAC")}); }, 1},
      {"moving the caret", [&] { Input(e, {K(VK_LEFT), K(VK_HOME), K(VK_END, kShift)}); }, 0},
      {"backspace at the start", [&] { Input(e, {K(VK_HOME), K(VK_BACK, {}, '\b')}); }, 0},
      {"delete a selection", [&] { Input(e, {K(VK_END, kShift), K(VK_DELETE)}); }, 1},
      {"paste", [&] { Input(e, {K('V', kCtrl)}); }, 1},
      {"undo", [&] { Input(e, {K('Z', kCtrl)}); }, 1},
      {"SetText with another text", [&] { e->SetText("new"); }, 1},
      {"SetText with the same text", [&] { e->SetText("new"); }, 0},
      {"SetSelText", [&] { e->SetSelText("x"); }, 1},
      {"ClearSelection without one", [&] { e->ClearSelection(); }, 0},
  };
  for (const Case& k : cases) {
    changes = 0;
    k.Act();
    EXPECT_EQ(changes, k.Want) << k.Name;
    // seen is not reset between cases, so after a case without a Change it would hold the text of
    // an earlier one.
    if (k.Want) {
      EXPECT_EQ(seen, e->Text()) << "the text is new when Change runs: " << k.Name;
    }
  }
}

namespace {
// A validating edit as a numeric box builds it: digits only; a refused edit
// puts back the last good text and the caret from its Change.
class TDigitEdit : public TEdit {
 public:
  using TEdit::TEdit;
  // Counts the edits that passed the digit check, while Changes counts all runs, the nested ones
  // included.
  int Accepted = 0;
  int Changes = 0;

 protected:
  // A refused edit makes SetText run Change again from inside this method. FInternal marks that
  // nested run, which clears the flag and returns without a check or an event. This needs SetText
  // to really change the text, since setting the same text runs no Change and would leave the flag
  // set; it holds because FOld has digits only and the refused text does not.
  void Change() override {
    ++Changes;
    if (FInternal) {
      FInternal = false;
      return;
    }
    const std::string t = Text();
    if (t.find_first_not_of("0123456789") == std::string::npos) {
      FOld = t;
      ++Accepted;
      // The inherited Change runs OnChange, so the handler hears of accepted texts only.
      TEdit::Change();
      return;
    }
    // Read before SetText, which may move the caret. One byte less is right for a single typed
    // character: 'x' typed into "12" at 1 gives "1x2" with the caret at 2, and it goes back to 1.
    const int caret = SelStart();
    FInternal = true;
    SetText(FOld);
    SetSelStart(caret - 1);
  }

 private:
  // The last accepted text; empty until the first accepted edit, so a refusal before that empties
  // the edit.
  std::string FOld;
  bool FInternal = false;
};
}  // namespace

TEST(Edit, ChangeOverrideMayPutBackTextAndCaret) {
  TAppGuard app;
  auto form = ShownForm();
  auto* e = NewEdit<TDigitEdit>(*form);
  e->SetFocus();
  int events = 0;
  e->OnChange = [&](TObject*) { ++events; };
  // "1" and "12" are accepted, Left puts the caret at 1, 'x' is refused and the caret returns to
  // 1, then '3' gives "132" with the caret at 2. That makes three accepted edits, and 2 + 2 + 1 =
  // 5 runs of Change.
  Input(e, {T("12"), K(VK_LEFT), T("x"), T("3")});
  EXPECT_EQ(e->Text(), "132");
  EXPECT_EQ(e->SelStart(), 2);
  EXPECT_EQ(e->Accepted, 3);
  EXPECT_EQ(events, 3);
  // the refused 'x' ran Change twice: the edit, then the text put back
  EXPECT_EQ(e->Changes, 5);
}

// ---- MaxLength, ReadOnly, CharCase, password -------------------------------------------------

TEST(Edit, MaxLengthCutsAtCharacterBoundaries) {
  TAppGuard app;
  auto form = ShownForm();
  TEdit* e = NewEdit(*form);
  e->SetFocus();
  struct Case {
    const char* Name;
    int Max;
    std::string Text;
    int Start, Length;
    std::string Typed;  // pasted at once
    std::string Want;
  };
  // Max counts bytes, and selected text frees its own room. With "abc", a limit of 3 and "b"
  // selected, one byte is free, so "x" goes in and "y" does not. With "ab" and a limit of 4, the
  // two-byte character fits exactly and the euro sign is left out whole.
  const Case cases[] = {
      {"typing stops at the limit", 5, "abc", 3, 0, "defg", "abcde"},
      {"a full edit takes nothing", 3, "abc", 1, 0, "x", "abc"},
      {"a selection makes room", 3, "abc", 1, 1, "xy", "axc"},
      {"a character that does not fit stays out", 4, "ab", 2, 0, "\xC3\xA9\xE2\x82\xAC", "ab\xC3\xA9"},
      {"nothing of a wide character fits", 3, "ab", 2, 0, "\xE2\x82\xAC", "ab"},
      {"SetText is not cut", 2, "abcdef", 6, 0, "", "abcdef"},
  };
  int changes = 0;
  e->OnChange = [&](TObject*) { ++changes; };
  for (const Case& k : cases) {
    // The previous case's limit is lifted before the new text is loaded, and the case's own limit
    // comes after it.
    e->SetMaxLength(0);
    e->SetText(k.Text);
    e->SetMaxLength(k.Max);
    e->SetSelStart(k.Start);
    e->SetSelLength(k.Length);
    // Reset here because the SetText above may itself have run Change.
    changes = 0;
    Clipboard().SetAsText(k.Typed);
    Input(e, {K('V', kCtrl)});
    EXPECT_EQ(e->Text(), k.Want) << k.Name;
    // A paste counts as one edit however many characters it brings: "defg" adds two characters and
    // runs Change once. A paste that adds nothing, for lack of room or because the clipboard is
    // empty, runs none.
    EXPECT_EQ(changes, e->Text() == k.Text ? 0 : 1) << k.Name;
  }
  // typed bytes of one character are cut as a whole
  e->SetMaxLength(3);
  e->SetText("ab");
  e->SetSelStart(2);
  Input(e, {T("\xE2\x82\xAC")});
  EXPECT_EQ(e->Text(), "ab");
}

TEST(Edit, ReadOnlyCharCaseAndPassword) {
  TAppGuard app;
  auto form = ShownForm();
  TEdit* e = NewEdit(*form);
  e->SetFocus();
  e->SetText("abc");
  e->SetReadOnly(true);
  Clipboard().SetAsText("zz");
  // With everything selected, each of the editing keys would have something to remove or replace.
  // The selection survives the refused keys, so the Ctrl+C below copies the whole text and
  // SetSelText replaces all of it.
  e->SelectAll();
  Input(e, {T("x"), K(VK_BACK, {}, '\b'), K(VK_DELETE), K('X', kCtrl), K('V', kCtrl), K('Z', kCtrl)});
  EXPECT_EQ(e->Text(), "abc");
  Input(e, {K('C', kCtrl)});
  EXPECT_EQ(Clipboard().AsText(), "abc");  // read-only edits still copy
  e->SetSelText("q");                      // the program may still edit
  EXPECT_EQ(e->Text(), "q");
  e->SetReadOnly(false);

  // Setting the case converts the text already there, and later typing is converted as it goes in.
  // The two bytes of the accented letter pass through unchanged both ways.
  e->SetCharCase(ecUpperCase);
  EXPECT_EQ(e->Text(), "Q");
  Input(e, {T("ab\xC3\xA9")});
  EXPECT_EQ(e->Text(), "QAB\xC3\xA9");  // ASCII letters only
  e->SetCharCase(ecLowerCase);
  EXPECT_EQ(e->Text(), "qab\xC3\xA9");
  e->SetCharCase(ecNormal);

  e->SetText("secret");
  e->SetPasswordChar('*');
  Clipboard().SetAsText("before");
  e->SelectAll();
  // Both pairs of shortcuts for copy and cut are tried. Shift+Delete must be refused as a cut and
  // must not fall back to a plain deletion, or the text would be lost without reaching the
  // clipboard.
  Input(e, {K('C', kCtrl), K('X', kCtrl), K(VK_DELETE, kShift), K(VK_INSERT, kCtrl)});
  EXPECT_EQ(Clipboard().AsText(), "before");
  EXPECT_EQ(e->Text(), "secret");
  // a double click selects all, not a word
  e->SetText("two words");
  Application().PostDoubleClick(e, e->EditRect().Left + 2, 10);
  Application().ProcessMessages();
  // 9 is the length of "two words"; selecting just the word under the pointer would give 3 and
  // show where the masked words end.
  EXPECT_EQ(e->SelLength(), 9);
}

// ---- clipboard and undo -----------------------------------------------------------------

TEST(Edit, ClipboardKeysAndUndo) {
  TAppGuard app;
  auto form = ShownForm();
  TEdit* e = NewEdit(*form);
  e->SetFocus();
  struct Case {
    const char* Name;
    std::string Text;
    int Start, Length;
    std::string Clip;
    std::vector<Step> Steps;
    std::string Want, WantClip;
    int WantStart, WantLength;
  };
  // Undo has one level and swaps states, so a second Ctrl+Z brings the undone text back, selected:
  // "cd" returns as start 2, length 2. A run of typed characters is undone together until the
  // caret moves: after "ab", Left and "x", Ctrl+Z removes just the "x". Pasting one line of
  // several leaves the clipboard text whole.
  const Case cases[] = {
      {"ctrl+c copies", "hello", 1, 3, "", {K('C', kCtrl)}, "hello", "ell", 1, 3},
      {"ctrl+insert copies", "hello", 0, 2, "", {K(VK_INSERT, kCtrl)}, "hello", "he", 0, 2},
      {"ctrl+x cuts", "hello", 1, 3, "", {K('X', kCtrl)}, "ho", "ell", 1, 0},
      {"shift+delete cuts", "hello", 3, 2, "", {K(VK_DELETE, kShift)}, "hel", "lo", 3, 0},
      {"ctrl+v pastes over the selection", "hello", 1, 3, "EY", {K('V', kCtrl)}, "hEYo", "EY", 3, 0},
      {"shift+insert pastes", "ab", 1, 0, "Z", {K(VK_INSERT, kShift)}, "aZb", "Z", 2, 0},
      {"an edit pastes the first line", "ab", 2, 0, "one\r\ntwo", {K('V', kCtrl)}, "abone", "one\r\ntwo", 5, 0},
      {"copy without a selection keeps the clipboard", "ab", 1, 0, "keep", {K('C', kCtrl)}, "ab", "keep", 1, 0},
      {"ctrl+a selects all", "hello", 2, 0, "", {K('A', kCtrl)}, "hello", "", 0, 5},
      {"undo a run of typing", "ab", 2, 0, "", {T("cde"), K('Z', kCtrl)}, "ab", "", 2, 0},
      {"undo twice redoes", "ab", 2, 0, "", {T("cd"), K('Z', kCtrl), K('Z', kCtrl)}, "abcd", "", 2, 2},
      {"undo a deletion selects what came back", "hello", 1, 3, "", {K(VK_DELETE), K('Z', kCtrl)}, "hello", "", 1, 3},
      {"alt+backspace undoes", "ab", 0, 2, "", {K(VK_DELETE), K(VK_BACK, {ssAlt})}, "ab", "", 0, 2},
      {"a caret move ends the typing run", "", 0, 0, "", {T("ab"), K(VK_LEFT), T("x"), K('Z', kCtrl)}, "ab", "", 1, 0},
      {"undo a paste", "ab", 1, 0, "XYZ", {K('V', kCtrl), K('Z', kCtrl)}, "ab", "XYZ", 1, 0},
  };
  for (const Case& k : cases) {
    e->SetText(k.Text);
    e->SetSelStart(k.Start);
    e->SetSelLength(k.Length);
    // Set for each case, even to an empty text, so that nothing copied by an earlier case can
    // satisfy WantClip.
    Clipboard().SetAsText(k.Clip);
    Input(e, k.Steps);
    EXPECT_EQ(e->Text(), k.Want) << k.Name;
    EXPECT_EQ(Clipboard().AsText(), k.WantClip) << k.Name;
    EXPECT_EQ(e->SelStart(), k.WantStart) << k.Name;
    EXPECT_EQ(e->SelLength(), k.WantLength) << k.Name;
  }
  e->SetText("x");
  EXPECT_FALSE(e->CanUndo());
  EXPECT_FALSE(e->Modified());
  // The last case left the caret at 1 and SetText keeps it there, so "y" goes in after "x".
  Input(e, {T("y")});
  EXPECT_TRUE(e->CanUndo());
  EXPECT_TRUE(e->Modified());
  e->ClearUndo();
  // With the undo state cleared, Ctrl+Z has nothing to swap and the typed "y" stays.
  Input(e, {K('Z', kCtrl)});
  EXPECT_EQ(e->Text(), "xy");
}

// A text that some programs put on the clipboard behind a UTF-8 byte-order
// mark pastes without it in every edit: the edit box, the memo, the combo
// box and a grid's in-place editor.
TEST(Edit, APastedByteOrderMarkIsDropped) {
  TAppGuard app;
  const std::string mark = "\xEF\xBB\xBF";
  // First the clipboard by itself: the mark is already gone from what AsText returns, and a text
  // that is nothing but the mark reads as empty.
  Clipboard().SetAsText(mark + "7.5");
  EXPECT_EQ(Clipboard().AsText(), "7.5");
  Clipboard().SetAsText(mark);
  EXPECT_EQ(Clipboard().AsText(), "");
  Clipboard().SetAsText("7" + mark);  // inside the text, it stays
  EXPECT_EQ(Clipboard().AsText(), "7" + mark);
  auto form = ShownForm();
  auto* grid = new TStringGrid(form.get());
  grid->SetParent(form.get());
  grid->SetBounds(0, 100, 200, 90);
  // The grid offers its in-place editor only with goEditing set.
  grid->SetOptions(grid->Options() + TGridOptions{goEditing});
  // A failing ASSERT leaves just this lambda, not the test, so the remaining edits are still
  // tried. SelectAll makes the paste replace whatever the edit holds, so the whole text can be
  // compared.
  const auto paste = [&](TCustomEdit* e) {
    ASSERT_NE(e, nullptr);
    e->SetFocus();
    e->SelectAll();
    Clipboard().SetAsText(mark + "7.5");
    Application().PostKey(e, 'V', kCtrl);
    Application().ProcessMessages();
    EXPECT_EQ(e->Text(), "7.5") << e->ClassName();
  };
  for (TCustomEdit* e : std::vector<TCustomEdit*>{NewEdit(*form), NewEdit<TMemo>(*form), NewEdit<TComboBox>(*form)})
    paste(e);
  grid->SetFocus();
  // The editor must be shown before InplaceEditor is asked for it. The pasted text is expected in
  // the cell while the editor is still open.
  grid->ShowEditor();
  paste(grid->InplaceEditor());
  EXPECT_EQ(grid->Cells(grid->Col(), grid->Row()), "7.5");
  Clipboard().Clear();
}

// ---- mouse ----------------------------------------------------------------------------

TEST(Edit, MouseSelects) {
  TAppGuard app;
  auto form = ShownForm();
  TEdit* e = NewEdit(*form);
  auto* other = NewEdit(*form);
  // Moved down so that it does not cover the first edit, which receives the clicks.
  other->SetTop(50);
  const std::string text = "alpha beta gamma";
  // Word boundaries: "alpha" is 0 to 5, "beta" 6 to 10 and "gamma" 11 to 16.
  e->SetText(text);
  const int y = 11;
  // A press places the caret at the nearest boundary, without AutoSelect.
  Application().PostClick(e, XAt(*e, text, 6) + 1, y);
  Application().ProcessMessages();
  EXPECT_TRUE(e->Focused());
  EXPECT_EQ(e->SelStart(), 6);
  EXPECT_EQ(e->SelLength(), 0);
  EXPECT_EQ(e->OffsetAt(TPoint{XAt(*e, text, 8), y}), 8);
  // Shift+press extends the selection from the caret.
  Application().PostClick(e, XAt(*e, text, 10), y, mbLeft, kShift);
  Application().ProcessMessages();
  EXPECT_EQ(e->SelText(), "beta");
  // A drag selects; beyond the right edge it reaches the end.
  Application().Post(TMessage::MouseDown(e, mbLeft, {}, XAt(*e, text, 2), y));
  // No release has been posted yet, so the selection from 2 to 4 is checked in the middle of the
  // drag. The next move to x 1000 continues it from the same anchor at 2, up to the end at 16.
  Application().Post(TMessage::MouseMove(e, {}, XAt(*e, text, 4), y));
  Application().ProcessMessages();
  EXPECT_EQ(e->SelText(), "ph");
  Application().Post(TMessage::MouseMove(e, {}, 1000, y));
  Application().Post(TMessage::MouseUp(e, mbLeft, {}, 1000, y));
  Application().ProcessMessages();
  EXPECT_EQ(e->SelText(), "pha beta gamma");
  // A double click selects the word; a drag after it goes by words.
  Application().PostDoubleClick(e, XAt(*e, text, 7), y);
  Application().ProcessMessages();
  EXPECT_EQ(e->SelText(), "beta");
  // The messages are posted singly so that the move falls between the double click and the
  // release. Offset 13 lies inside "gamma", and the selection grows to the end of that word.
  Application().Post(TMessage::MouseDown(e, mbLeft, {}, XAt(*e, text, 7), y));
  Application().Post(TMessage::MouseDblClick(e, mbLeft, {}, XAt(*e, text, 7), y));
  Application().Post(TMessage::MouseMove(e, {}, XAt(*e, text, 13), y));
  Application().Post(TMessage::MouseUp(e, mbLeft, {}, XAt(*e, text, 13), y));
  Application().ProcessMessages();
  EXPECT_EQ(e->SelText(), "beta gamma");
  // Tab brings the focus with AutoSelect; off, the caret stays.
  other->SetFocus();
  Application().PostKey(other, VK_TAB, kShift, '\t');
  Application().ProcessMessages();
  EXPECT_TRUE(e->Focused());
  EXPECT_EQ(e->SelLength(), static_cast<int>(text.size()));
  e->SetAutoSelect(false);
  e->SetSelStart(3);
  other->SetFocus();
  Application().PostKey(other, VK_TAB, kShift, '\t');
  Application().ProcessMessages();
  EXPECT_EQ(e->SelStart(), 3);
  EXPECT_EQ(e->SelLength(), 0);
}

// ---- scrolling, caret, painting -----------------------------------------------------------

TEST(Edit, ScrollsToKeepTheCaretVisible) {
  TAppGuard app;
  auto form = ShownForm();
  TEdit* e = NewEdit(*form, 80);
  e->SetFocus();
  const TRect area = e->EditRect();
  // Far wider than an edit of 80 pixels, so End has to scroll. The letters form one word, which
  // lets a single Ctrl+Backspace empty the edit further down.
  std::string text(200, 'w');
  e->SetText(text);
  Input(e, {K(VK_END)});
  TRect caret = e->CaretRect();
  EXPECT_GE(caret.Left, area.Left);
  EXPECT_LT(caret.Left, area.Right);
  Input(e, {K(VK_HOME)});
  EXPECT_EQ(e->CaretRect().Left, area.Left);
  // Deleting shrinks the scroll: the text's end stays at the right edge or left of it.
  Input(e, {K(VK_END), K(VK_BACK, kCtrl, 127)});
  EXPECT_EQ(e->Text(), "");
  // A scroll offset kept from the long text would put the caret left of the visible area.
  EXPECT_EQ(e->CaretRect().Left, area.Left);
  // A text of a million bytes, and a line of invalid bytes, scroll and type.
  e->SetText(std::string(1000000, 'x'));
  Input(e, {K(VK_END), T("y")});
  EXPECT_EQ(e->SelStart(), 1000001);
  EXPECT_LT(e->CaretRect().Left, area.Right);
  // Each invalid byte counts as a character: End goes to 5000, Left to 4999, and Backspace removes
  // one byte, leaving 4999 bytes with the caret at 4998.
  e->SetText(std::string(5000, '\xFF'));
  Input(e, {K(VK_END), K(VK_LEFT), K(VK_BACK, {}, '\b')});
  EXPECT_EQ(e->GetTextLen(), 4999);
  EXPECT_EQ(e->SelStart(), 4998);
}

TEST(Edit, CaretBlinksWhileFocused) {
  TAppGuard app;
  auto form = ShownForm();
  TEdit* e = NewEdit(*form);
  e->SetText("ab");
  // Taken before the focus, so that the checks measure just the timer a focused edit adds,
  // whatever else is running.
  const int timers = Application().TimerCount();
  e->SetFocus();
  EXPECT_EQ(Application().TimerCount(), timers + 1);
  Application().ProcessMessages();
  const TRect caret = e->CaretRect();
  const TColor ink = ColorToRGB(e->Font().Color());
  // Messages are processed first so that a due blink is handled and painted before the pixel is
  // read. The pixel stays fixed at the caret rectangle taken above.
  auto caretShown = [&] {
    Application().ProcessMessages();
    return e->Surface().GetPixel(caret.Left, caret.Top + caret.Height() / 2) == ink;
  };
  EXPECT_TRUE(caretShown());
  Application().AdvanceClock(CaretBlinkTime);
  EXPECT_FALSE(caretShown());
  Application().AdvanceClock(CaretBlinkTime);
  EXPECT_TRUE(caretShown());
  Application().AdvanceClock(CaretBlinkTime);
  EXPECT_FALSE(caretShown());
  // The clock was last advanced into a hidden phase, so without a restart of the blinking the next
  // check would fail. The keys must end where the caret stood, as caretShown looks at that one
  // place.
  Input(e, {K(VK_HOME), K(VK_END)});  // a caret move shows it at once
  EXPECT_TRUE(caretShown());
  form->SetActiveControl(nullptr);
  NewEdit(*form)->SetFocus();
  EXPECT_FALSE(caretShown());
  // The count is back to one more than at the start, which shows that the first edit gave up its
  // timer on losing the focus.
  EXPECT_EQ(Application().TimerCount(), timers + 1);  // the new edit's timer only
}

TEST(Edit, PaintsTextSelectionAndStates) {
  TAppGuard app;
  auto form = ShownForm();
  TEdit* e = NewEdit(*form);
  e->SetText("WWWW");
  e->SetFocus();
  e->SetSelStart(0);
  e->SetSelLength(2);
  Application().ProcessMessages();
  const TRect area = e->EditRect();
  // mid lies between the first and second W, inside the selection of two characters; after lies
  // between the third and fourth, outside it.
  const int mid = XAt(*e, "WWWW", 1), after = XAt(*e, "WWWW", 3);
  const int y = area.Top + area.Height() / 2;
  const TBitmap& s = e->Surface();
  EXPECT_EQ(s.GetPixel(0, 0), ColorToRGB(look::FocusBorder));
  // The selected half shows the highlight, the rest the field.
  int highlight = 0, field = 0;
  // The whole column is counted because glyph pixels may cover part of it; a single sample could
  // hit ink instead of the background.
  for (int yy = area.Top; yy < area.Bottom; ++yy) {
    highlight += s.GetPixel(mid, yy) == ColorToRGB(look::Selection);
    field += s.GetPixel(after, yy) == ColorToRGB(look::Field);
  }
  EXPECT_GT(highlight, 5);
  EXPECT_GT(field, 5);
  // Without the focus the selection hides; with HideSelection off it shows inactive.
  e->SetFocus();
  auto* other = NewEdit(*form);
  other->SetTop(60);
  other->SetFocus();
  Application().ProcessMessages();
  EXPECT_NE(s.GetPixel(mid, y), ColorToRGB(look::Selection));
  EXPECT_EQ(s.GetPixel(0, 0), ColorToRGB(look::FieldBorder));
  e->SetHideSelection(false);
  Application().ProcessMessages();
  int inactive = 0;
  for (int yy = area.Top; yy < area.Bottom; ++yy) inactive += s.GetPixel(mid, yy) == ColorToRGB(look::SelectionInactive);
  EXPECT_GT(inactive, 5);
  e->SetEnabled(false);
  Application().ProcessMessages();
  // Sampled near the right end, beyond the short text, so that the plain background is read.
  EXPECT_EQ(s.GetPixel(area.Right - 2, y), ColorToRGB(look::FieldDisabled));
  EXPECT_EQ(s.GetPixel(0, 0), ColorToRGB(look::FieldBorderDisabled));

  // A password edit draws its mask, never the text; invalid bytes draw as U+FFFD.
  auto drawn = [&](const std::string& text, char mask) {
    // A fresh edit without focus has no caret or focus border to disturb the picture. All of them
    // have the same size, so the pixel lists can be compared directly. A mask of 0 means the text
    // is drawn as it is.
    TEdit* p = NewEdit(*form);
    p->SetText(text);
    p->SetPasswordChar(mask);
    TBitmap b;
    p->PaintTo(b);
    delete p;
    std::vector<TColor> v;
    for (int yy = 0; yy < b.Height(); ++yy)
      for (int xx = 0; xx < b.Width(); ++xx) v.push_back(b.GetPixel(xx, yy));
    return v;
  };
  EXPECT_EQ(drawn("abc", '*'), drawn("***", 0));
  // Guards the comparison above, which would also hold if nothing were drawn at all.
  EXPECT_NE(drawn("abc", 0), drawn("***", 0));
  EXPECT_EQ(drawn("a\xFF" "b", 0), drawn("a\xEF\xBF\xBD" "b", 0));
}

TEST(Edit, AutoSizeFollowsTheFont) {
  TAppGuard app;
  auto form = ShownForm();
  // Built without NewEdit, whose SetBounds would replace the default height that is checked next.
  auto* e = new TEdit(form.get());
  e->SetParent(form.get());
  EXPECT_EQ(e->Height(), look::EditHeight);
  e->Font().SetSize(20);
  EXPECT_GT(e->Height(), 30);
  // From here the height belongs to the program: the smaller font must leave the 40 set below
  // alone.
  e->SetAutoSize(false);
  e->SetHeight(40);
  e->Font().SetSize(8);
  EXPECT_EQ(e->Height(), 40);
  TEdit plain(nullptr);
  EXPECT_EQ(plain.Width(), 121);
  EXPECT_TRUE(plain.TabStop());
}

// ---- handlers that free the edit ---------------------------------------------------------------

TEST(Edit, HandlersMayFreeTheEdit) {
  TAppGuard app;
  struct Case {
    const char* Name;
    // kill destroys the edit, and possibly the handler stored in it, so the wired handlers do
    // nothing after calling it.
    std::function<void(TEdit& e, std::function<void()> kill)> Wire;
    std::vector<Step> Steps;
  };
  // Several cases post more than one step, so that input is still waiting for the edit when the
  // first handler frees it. Cases without steps are driven by a click instead.
  const Case cases[] = {
      {"OnChange while typing",
       [](TEdit& e, std::function<void()> kill) { e.OnChange = [kill](TObject*) { kill(); }; },
       {T("ab")}},
      {"OnChange of a paste",
       [](TEdit& e, std::function<void()> kill) { e.OnChange = [kill](TObject*) { kill(); }; },
       {K('V', kCtrl)}},
      {"OnChange of a deletion",
       [](TEdit& e, std::function<void()> kill) { e.OnChange = [kill](TObject*) { kill(); }; },
       {K(VK_BACK, {}, '\b'), K(VK_DELETE)}},
      {"OnChange of an undo",
       [](TEdit& e, std::function<void()> kill) {
         e.OnChange = [kill, &e](TObject*) {
           if (!e.CanUndo() || e.Text() == "text") return;
           kill();
         };
       },
       {K(VK_END), T("x"), K('Z', kCtrl)}},
      {"OnKeyPress",
       [](TEdit& e, std::function<void()> kill) { e.OnKeyPress = [kill](TObject*, char&) { kill(); }; },
       {T("ab")}},
      {"OnKeyDown",
       [](TEdit& e, std::function<void()> kill) {
         e.OnKeyDown = [kill](TObject*, uint16_t&, TShiftState) { kill(); };
       },
       {K(VK_LEFT), K(VK_DELETE)}},
      {"OnMouseDown",
       [](TEdit& e, std::function<void()> kill) {
         e.OnMouseDown = [kill](TObject*, TMouseButton, TShiftState, int32_t, int32_t) { kill(); };
       },
       {}},
      {"OnEnter",
       [](TEdit& e, std::function<void()> kill) { e.OnEnter = [kill](TObject*) { kill(); }; },
       {}},
  };
  Clipboard().SetAsText("clip");
  for (const Case& k : cases) {
    // Freeing the edit alone leaves its form and neighbour in place; freeing the form takes the
    // parent away as well while the edit's handler is still running.
    for (bool wholeForm : {false, true}) {
      auto form = ShownForm();
      TEdit* e = NewEdit(*form);
      TEdit* other = NewEdit(*form);
      other->SetTop(60);
      // Another control holds the focus first, so that the click brings the focus to the edit and
      // runs OnEnter.
      other->SetFocus();
      // Set before the handler is wired, or this change would already run the OnChange that frees
      // the edit.
      e->SetText("text");
      // Tells whether the edit still exists; after the handler has run, e itself may dangle and
      // must not be touched.
      TAliveToken alive(e);
      std::function<void()> kill = wholeForm ? std::function<void()>([&form] { form.reset(); })
                                             : std::function<void()>([e] { delete e; });
      k.Wire(*e, kill);
      if (k.Steps.empty()) {
        Application().PostClick(e, 20, 10);
      } else {
        e->SetFocus();
        Input(e, k.Steps);
      }
      Application().ProcessMessages();
      EXPECT_FALSE(alive) << k.Name << (wholeForm ? " (form)" : "");
    }
  }
}
