// Memos: the multi-line edit, its scroll bars and its lines as a list.
#include <algorithm>

#include "qel/platform/SysUtils.h"
#include "qel/platform/detail/StdCtrls.h"

namespace qel {

namespace {
using A = EditAccess;
using detail::TTextPos;
}  // namespace

// ---- TMemoStrings ------------------------------------------------------------------------

namespace {
int32_t DocLines(const TCustomMemo& M) { return A::D(M).Lines.Count(); }
}  // namespace

// The line after a final break is where text would go next, not an item. A memo holding
// "a\r\nb\r\n" stores the lines "a", "b" and "" and counts 2; an empty memo stores one empty line
// and counts 0.
int32_t TMemoStrings::Count() const {
  const int32_t n = DocLines(FMemo);
  return A::LineText(FMemo, n - 1).empty() ? n - 1 : n;
}

// Last is inclusive: reads, changes and deletes pass Count() - 1, while Insert passes Count() so
// that it can append. With no items the first kind gets -1, and each index throws.
void TMemoStrings::CheckIndex(int32_t Index, int32_t Last) const {
  if (Index < 0 || Index > Last) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

std::string TMemoStrings::Strings(int32_t Index) const {
  CheckIndex(Index, Count() - 1);
  return A::LineText(FMemo, Index);
}

void TMemoStrings::SetStrings(int32_t Index, std::string_view S) {
  CheckIndex(Index, Count() - 1);
  const int32_t len = static_cast<int32_t>(A::LineText(FMemo, Index).size());
  A::ProgramEdit(FMemo, TTextPos{Index, 0}, TTextPos{Index, len}, S);
}

void TMemoStrings::Insert(int32_t Index, std::string_view S) {
  CheckIndex(Index, Count());
  const int32_t n = DocLines(FMemo);
  std::string text(S);
  // This also takes an append when the document ends with a break: Count is then n - 1, and the
  // new text with its own break goes in front of the empty last line.
  if (Index < n) {
    text += "\r\n";
    A::ProgramEdit(FMemo, TTextPos{Index, 0}, TTextPos{Index, 0}, text);
  } else {
    // after a last line without a break
    const TTextPos end = A::EndPos(FMemo);
    // The first break ends the old last line and the second leaves an empty one behind. Adding "b"
    // to "a" gives "a\r\nb\r\n", and Count goes from 1 to 2.
    A::ProgramEdit(FMemo, end, end, "\r\n" + text + "\r\n");
  }
}

int32_t TMemoStrings::Add(std::string_view S) {
  const int32_t index = Count();
  Insert(index, S);
  return index;
}

void TMemoStrings::Delete(int32_t Index) {
  CheckIndex(Index, Count() - 1);
  const int32_t n = DocLines(FMemo);
  if (Index + 1 < n) {
    A::ProgramEdit(FMemo, TTextPos{Index, 0}, TTextPos{Index + 1, 0}, {});
  } else if (Index > 0) {
    // The last line has no break of its own, so the one before it goes instead: deleting item 1
    // from "a\r\nb" leaves "a".
    const int32_t prev = static_cast<int32_t>(A::LineText(FMemo, Index - 1).size());
    A::ProgramEdit(FMemo, TTextPos{Index - 1, prev}, A::EndPos(FMemo), {});
  } else {
    A::ProgramEdit(FMemo, TTextPos{0, 0}, A::EndPos(FMemo), {});
  }
}

void TMemoStrings::Clear() { FMemo.SetText({}); }

// Ends each item with a break, so a memo whose last line has none still reads as text that ends
// with one: "a" comes back as "a\r\n".
std::string TMemoStrings::Text() const {
  std::string out;
  const int32_t n = Count();
  for (int32_t i = 0; i < n; ++i) {
    out += A::LineText(FMemo, i);
    out += "\r\n";
  }
  return out;
}

void TMemoStrings::SetText(std::string_view Value) { FMemo.SetText(Value); }

int32_t TMemoStrings::IndexOf(std::string_view S) const {
  const int32_t n = Count();
  for (int32_t i = 0; i < n; ++i)
    if (SameText(A::LineText(FMemo, i), S)) return i;
  return -1;
}

void TMemoStrings::AddStrings(const TStringList& Other) {
  if (Other.Count() == 0) return;
  // one edit for all of them
  std::string text;
  for (const std::string& s : Other.Items()) {
    text += s;
    text += "\r\n";
  }
  const int32_t n = DocLines(FMemo);
  // An empty last line takes the text as it is; otherwise a break must come first, or the first
  // new item would run on from the old last line.
  if (A::LineText(FMemo, n - 1).empty()) {
    A::ProgramEdit(FMemo, TTextPos{n - 1, 0}, TTextPos{n - 1, 0}, text);
  } else {
    const TTextPos end = A::EndPos(FMemo);
    A::ProgramEdit(FMemo, end, end, "\r\n" + text);
  }
}

void TMemoStrings::LoadFromFile(const std::string& FileName) {
  TStringList list;
  list.LoadFromFile(FileName);
  Assign(&list);
}

void TMemoStrings::SaveToFile(const std::string& FileName) const {
  TStringList list;
  AssignTo(&list);
  list.SaveToFile(FileName);
}

void TMemoStrings::Assign(const TPersistent* Source) {
  if (auto* list = dynamic_cast<const TStringList*>(Source)) {
    FMemo.SetText(list->Text());
    return;
  }
  if (auto* lines = dynamic_cast<const TMemoStrings*>(Source)) {
    // Setting a list's own text would end it with a break that it may not have had.
    if (lines != this) FMemo.SetText(lines->Text());
    return;
  }
  TPersistent::Assign(Source);
}

void TMemoStrings::AssignTo(TPersistent* Dest) const {
  if (auto* list = dynamic_cast<TStringList*>(Dest)) {
    list->SetText(Text());
    return;
  }
  TPersistent::AssignTo(Dest);
}

// ---- TCustomMemo -----------------------------------------------------------------------

TCustomMemo::TCustomMemo(TComponent* AOwner)
    : TCustomEdit(AOwner), FLines(std::make_unique<TMemoStrings>(*this)) {
  SetMultiLine(true);
  SetAutoSize(false);
  auto& d = A::D(*this);
  // The bars only move the view: no handler of the program runs inside them.
  d.VBar.OnScroll = [this](TScrollCode, int32_t& Pos) {
    // The bar hands over a position already limited to its range and takes Pos back as its new
    // position, so leaving Pos alone accepts the move.
    A::D(*this).TopRow = Pos;
    A::FullRepaint(*this);
  };
  d.HBar.OnScroll = [this](TScrollCode, int32_t& Pos) {
    A::D(*this).ScrollX = Pos;
    A::FullRepaint(*this);
  };
  SetBounds(Left(), Top(), 185, 89);
}

TCustomMemo::~TCustomMemo() = default;

bool TCustomMemo::WordWrap() const { return A::D(*this).WordWrap; }

void TCustomMemo::SetWordWrap(bool Value) {
  auto& d = A::D(*this);
  if (d.WordWrap == Value) return;
  d.WordWrap = Value;
  // Row counts belong to the old wrapping, and TopRow is counted in those rows, so both are
  // dropped before the view is worked out again.
  d.Lines.ForgetRows();
  d.ScrollX = 0;
  d.TopRow = 0;
  A::FullRepaint(*this);
  A::ScrollIntoView(*this);
}

TScrollStyle TCustomMemo::ScrollBars() const {
  // Bit 0 stands for the horizontal bar and bit 1 for the vertical one, so 3 is both.
  const uint8_t bars = A::D(*this).Bars;
  return bars == 3 ? ssBoth : bars == 2 ? ssVertical : bars == 1 ? ssHorizontal : ssNone;
}

void TCustomMemo::SetScrollBars(TScrollStyle Value) {
  auto& d = A::D(*this);
  const uint8_t bars = Value == ssBoth ? 3 : Value == ssVertical ? 2 : Value == ssHorizontal ? 1 : 0;
  if (d.Bars == bars) return;
  d.Bars = bars;
  // MouseDown finds a bar by its Bounds; emptying them keeps a bar that was just turned off from
  // taking presses.
  d.VBar.Bounds = d.HBar.Bounds = TRect();
  if (A::Wrapping(*this)) d.Lines.ForgetRows();
  A::FullRepaint(*this);
  A::ScrollIntoView(*this);
}

bool TCustomMemo::WantReturns() const { return A::D(*this).WantReturns; }
void TCustomMemo::SetWantReturns(bool Value) { A::D(*this).WantReturns = Value; }
bool TCustomMemo::WantTabs() const { return A::D(*this).WantTabs; }
void TCustomMemo::SetWantTabs(bool Value) { A::D(*this).WantTabs = Value; }

int32_t TCustomMemo::TopRow() const {
  return static_cast<int32_t>(std::min<int64_t>(A::D(*this).TopRow, INT32_MAX));
}

void TCustomMemo::SetTopRow(int32_t Value) {
  auto& d = A::D(*this);
  // The last page stays full: with 100 rows and 10 visible, the top row lies in 0 to 90, and with
  // fewer rows than fit it is 0.
  const int64_t top = std::clamp<int64_t>(Value, 0, std::max<int64_t>(0, A::TotalRows(*this) - A::VisibleRows(*this)));
  if (top == d.TopRow) return;
  d.TopRow = top;
  A::FullRepaint(*this);
  A::UpdateBars(*this);
}

int32_t TCustomMemo::VisibleRows() { return A::VisibleRows(*this); }

int32_t TCustomMemo::RowCount() { return static_cast<int32_t>(std::min<int64_t>(A::TotalRows(*this), INT32_MAX)); }

void TCustomMemo::KeyPress(char& Key) {
  // Ctrl+Enter breaks the line whatever WantReturns says.
  if (Key == '\n' && !A::D(*this).AltChar) {
    TAliveToken alive(this);
    TCustomControl::KeyPress(Key);  // OnKeyPress
    // OnKeyPress may have deleted the memo or changed Key to refuse the break, so both are
    // checked.
    if (alive && Key == '\n') A::Edit(*this, "\r\n", detail::ukTyping);
    return;
  }
  TCustomEdit::KeyPress(Key);
}

void TCustomMemo::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  auto& d = A::D(*this);
  const TPoint p{X, Y};
  // The bars are parts of the memo, not controls, so the press is matched against their Bounds. A
  // left press on one goes on to TControl, past the handling in TCustomEdit.
  TScrollBarPart* bar = d.VBar.Bounds.Contains(p) ? &d.VBar : d.HBar.Bounds.Contains(p) ? &d.HBar : nullptr;
  if (Button == mbLeft && bar) {
    FPressedBar = bar;
    FBarRepeating = false;
    bar->MouseDown(p);
    if (bar->Repeating()) SetTimer(BarTimerID, look::RepeatDelay);
    TControl::MouseDown(Button, Shift, X, Y);
    return;
  }
  TCustomEdit::MouseDown(Button, Shift, X, Y);
}

void TCustomMemo::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  auto& d = A::D(*this);
  // A pressed bar gets the moves even outside its Bounds, so a thumb drag goes on when the pointer
  // strays.
  if (FPressedBar) {
    FPressedBar->MouseMove(TPoint{X, Y});
    TControl::MouseMove(Shift, X, Y);
    return;
  }
  d.VBar.MouseMove(TPoint{X, Y});
  d.HBar.MouseMove(TPoint{X, Y});
  TCustomEdit::MouseMove(Shift, X, Y);
}

void TCustomMemo::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (FPressedBar && Button == mbLeft) {
    TScrollBarPart* bar = FPressedBar;
    FPressedBar = nullptr;
    KillTimer(BarTimerID);
    bar->MouseUp(TPoint{X, Y});
    TControl::MouseUp(Button, Shift, X, Y);
    return;
  }
  TCustomEdit::MouseUp(Button, Shift, X, Y);
}

void TCustomMemo::CMMouseLeave() {
  A::D(*this).VBar.MouseLeave();
  A::D(*this).HBar.MouseLeave();
  TCustomEdit::CMMouseLeave();
}

void TCustomMemo::WMTimer(int32_t TimerID) {
  if (TimerID != BarTimerID) {
    TCustomEdit::WMTimer(TimerID);
    return;
  }
  if (!FPressedBar || !FPressedBar->Repeating()) {
    KillTimer(BarTimerID);
    return;
  }
  // The first tick ends the wait of RepeatDelay; from then on ticks come at RepeatInterval.
  if (!FBarRepeating) {
    FBarRepeating = true;
    SetTimer(BarTimerID, look::RepeatInterval);
  }
  FPressedBar->RepeatStep();
}

bool TCustomMemo::DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) {
  TAliveToken alive(this);
  if (TCustomEdit::DoMouseWheel(Shift, WheelDelta, MousePos)) return true;
  if (!alive) return true;
  // One notch up, WHEEL_DELTA, moves the view three rows towards the top, hence the minus sign.
  // The sum stays in 64 bits until it is clamped.
  const int64_t rows = -int64_t{WheelDelta} * 3 / WHEEL_DELTA;
  SetTopRow(static_cast<int32_t>(std::clamp<int64_t>(A::D(*this).TopRow + rows, 0, INT32_MAX)));
  return true;
}

}  // namespace qel
