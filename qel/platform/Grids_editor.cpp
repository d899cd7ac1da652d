// In-place editing: the grid's side (showing, placing, hiding the editor) and
// the editors themselves.
#include <algorithm>

#include "qel/platform/Forms.h"
#include "qel/platform/Grids.h"
#include "qel/platform/detail/StdCtrls.h"

namespace qel {

// ---- the grid's side ----------------------------------------------------------------

bool TCustomGrid::CanEditShow() {
  // The coordinate tests keep a current cell among the fixed cells, or outside the grid, from
  // being edited. FEditorMode alone is not enough: it can stay true while the editor is hidden, so
  // that the editor returns once these conditions hold again.
  return FOptions.Contains(goEditing) && !FOptions.Contains(goRowSelect) &&
         (FEditorMode || FOptions.Contains(goAlwaysShowEditor)) && FCurrent.X >= FFixedCols &&
         FCurrent.Y >= FFixedRows && FCurrent.X < ColCount() && FCurrent.Y < RowCount() &&
         !ComponentState().Contains(csDesigning);
}

bool TCustomGrid::CanEditModify() { return FOptions.Contains(goEditing); }
bool TCustomGrid::CanEditAcceptKey(char) { return true; }
// These defaults are for a descendant to replace: empty text, edits that go nowhere, a plain style
// and no text position.
std::string TCustomGrid::GetEditText(int32_t, int32_t) { return std::string(); }
void TCustomGrid::SetEditText(int32_t, int32_t, const std::string&) {}
TEditStyle TCustomGrid::GetEditStyle(int32_t, int32_t) { return esSimple; }
TInplaceEdit* TCustomGrid::CreateEditor() { return new TInplaceEditList(this); }
std::optional<TPoint> TCustomGrid::CellTextOrigin(int32_t, int32_t, const TRect&) { return std::nullopt; }

bool TCustomGrid::GridFocused() const {
  const TInplaceEdit* ed = Editor();
  return Focused() || (ed && ed->Focused());
}

bool TCustomGrid::EditorShowing() const {
  const TInplaceEdit* ed = Editor();
  return ed && ed->Visible();
}

void TCustomGrid::SetEditorMode(bool Value) {
  if (Value)
    ShowEditor();
  else
    HideEditor();
}

void TCustomGrid::ShowEditor() {
  FEditorMode = true;
  UpdateEditor();
}

void TCustomGrid::HideEditor() {
  // With goAlwaysShowEditor, CanEditShow can stay true after this, and UpdateEditor then leaves
  // the editor standing.
  FEditorMode = false;
  UpdateEditor();
}

void TCustomGrid::InvalidateEditor() {
  if (TInplaceEdit* ed = Editor(); ed && ed->Visible()) ed->UpdateContents();
}

// Takes the control off the screen but leaves FEditorMode alone, so scrolling the cell out of view
// or losing the focus does not end editing mode.
void TCustomGrid::HideEditorControl() {
  TInplaceEdit* ed = Editor();
  if (!ed || !ed->Visible()) return;
  const bool hadFocus = ed->Focused();
  TAliveToken alive(this);
  ed->Hide();
  Invalidate();
  // The keys come back to the grid.
  if (alive && hadFocus && CanFocus()) SetFocus();
}

// Brings the editor in line with the grid's state: creates it on first need, fills, places and
// shows it, then gives it the focus. A repeated call for the same cell, while the editor shows,
// leaves its text and selection alone.
void TCustomGrid::UpdateEditor() {
  const bool want = CanEditShow() && (GridFocused() || FOptions.Contains(goAlwaysShowEditor));
  const TRect cell = want ? CellRect(FCurrent.X, FCurrent.Y) : TRect();
  // The editor covers only the part of the cell inside FArea. A cell from 80 to 140 in an area
  // ending at 120 gives an editor from 80 to 120; a cell wholly outside gives an empty rectangle,
  // and the editor hides.
  const TRect r(std::max(cell.Left, FArea.Left), std::max(cell.Top, FArea.Top), std::min(cell.Right, FArea.Right),
                std::min(cell.Bottom, FArea.Bottom));
  if (!want || r.IsEmpty()) {
    HideEditorControl();
    return;
  }
  TAliveToken alive(this);
  TInplaceEdit* ed = Editor();
  if (!ed) {
    ed = CreateEditor();
    if (!alive || !ed) return;
    FInplaceEdit = ed;
    FEditorAlive = TAliveToken(ed);
    ed->FGrid = this;
    // Each side keeps an alive token beside its pointer to the other, as either can be destroyed
    // first.
    ed->FGridAlive = TAliveToken(this);
    ed->Hide();
    ed->SetParent(this);
  }
  TAliveToken edAlive(ed);
  if (!(ed->FCell == FCurrent) || !ed->Visible()) {
    // The cell must be set before UpdateContents, which asks the grid for the text of FCell. That
    // request can run code that destroys the grid or the editor, so both tokens are checked after
    // it.
    ed->FCell = FCurrent;
    ed->UpdateContents();
    if (!alive || !edAlive) return;
  }
  ed->SetBoundsRect(r);
  if (!ed->Visible()) {
    ed->Show();
    Invalidate();  // the focus rectangle goes
  }
  // With goAlwaysShowEditor the editor can show while another control has the focus; the
  // GridFocused test keeps it from taking that focus.
  if (alive && edAlive && GridFocused() && !ed->Focused() && ed->CanFocus()) ed->SetFocus();
}

void TCustomGrid::ShowEditorChar(char Ch) {
  if (EditorShowing()) return;
  ShowEditor();
  TInplaceEdit* ed = Editor();
  if (!ed || !ed->Visible()) return;
  // The character replaces the text (all selected), through the edit's own
  // typing, which joins the bytes of a UTF-8 character.
  ed->SelectAll();
  TAliveToken alive(ed);
  // The grid's KeyPress has already seen this character. The flag keeps TInplaceEdit::KeyPress
  // from passing it back, which would run the grid's handler twice.
  ed->FFromGrid = true;
  Application().Dispatch(TMessage::KeyPress(ed, Ch));
  if (alive) ed->FFromGrid = false;
}

// ---- TInplaceEdit -----------------------------------------------------------------------

TInplaceEdit::TInplaceEdit(TComponent* AOwner) : TCustomEdit(AOwner) {
  SetBorderStyle(bsNone);
  SetAutoSize(false);
  SetTabStop(false);
  SetParentColor(true);
}

// Puts the text line where the grid says the cell's text begins. Without a grid, a valid cell or
// an origin from the grid, the plain edit rectangle is used.
TRect TInplaceEdit::EditRect() const {
  TRect r = TCustomEdit::EditRect();
  TCustomGrid* g = Grid();
  if (!g || FCell.X < 0 || FCell.Y < 0) return r;
  const std::optional<TPoint> at = g->CellTextOrigin(FCell.X, FCell.Y, g->CellRect(FCell.X, FCell.Y));
  if (!at) return r;
  // One line high: the edit centres its line in the rectangle.
  const int32_t lh = EditAccess::M(const_cast<TInplaceEdit&>(*this)).LineHeight();
  // The origin is in the grid's coordinates, the result in the editor's: an origin at 103 in an
  // editor whose Left is 100 gives 3.
  r.Left = at->X - Left();
  r.Top = at->Y - Top();
  r.Right = std::max(r.Left, r.Right);
  r.Bottom = r.Top + lh;
  return r;
}

uint32_t TInplaceEdit::WMGetDlgCode() {
  // Asks for keys such as Enter and Escape that a dialog would otherwise take. Tab is requested
  // only with goTabs, so without it Tab still moves between controls.
  uint32_t code = DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_WANTALLKEYS;
  if (TCustomGrid* g = Grid(); g && g->FOptions.Contains(goTabs)) code |= DLGC_WANTTAB;
  return code;
}

void TInplaceEdit::WMKillFocus() {
  TAliveToken alive(this);
  TCustomEdit::WMKillFocus();
  if (!alive) return;
  // The focus left for another control: the editor goes until it comes back.
  TCustomGrid* g = Grid();
  // UpdateEditor now finds GridFocused false and hides the editor, unless goAlwaysShowEditor is
  // set. FEditorMode stays as it is, so TCustomGrid::WMSetFocus can show the editor again.
  if (g && !g->Focused()) g->UpdateEditor();
}

void TInplaceEdit::UpdateContents() {
  TCustomGrid* g = Grid();
  if (!g) return;
  TAliveToken alive(this);
  std::string text = g->GetEditText(FCell.X, FCell.Y);
  if (!alive) return;
  // While this is set, Change does not report to the grid, so filling the editor does not write
  // the text back to the cell.
  FFilling = true;
  SetText(text);
  FFilling = false;
  // Kept for RestoreText: Escape goes back to the text of the last filling.
  FOriginal = std::move(text);
  SetReadOnly(!g->CanEditModify());
  SelectAll();
}

// The grid gets the text with each change, not when the editor closes. Hiding the editor therefore
// needs no saving step, and undoing means writing the old text back.
void TInplaceEdit::Change() {
  TAliveToken alive(this);
  TCustomEdit::Change();
  if (!alive || FFilling) return;
  if (TCustomGrid* g = Grid()) g->SetEditText(FCell.X, FCell.Y, Text());
}

void TInplaceEdit::RestoreText() {
  // FFilling is not set here, so the change is reported and the cell gets its old text back too.
  if (Text() != FOriginal) SetText(FOriginal);
}

bool TInplaceEdit::GridTakesDblClick() const {
  const TCustomGrid* g = Grid();
  return g && g->OnDblClick;
}

void TInplaceEdit::DblClick() {
  // The editor stands on the cell the application's handler is meant for.
  if (GridTakesDblClick())
    Grid()->DblClick();
  else
    TCustomEdit::DblClick();
}

// Decides which keys leave the text and act on the grid. The vertical keys do so without
// condition, the horizontal ones only with goAlwaysShowEditor and at an end of the text.
bool TInplaceEdit::PassToGrid(uint16_t Key, TShiftState Shift) const {
  const TCustomGrid* g = Grid();
  if (!g) return false;
  const bool ctrl = Shift.Contains(ssCtrl);
  switch (Key) {
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
      return true;
    case VK_TAB:
      return g->FOptions.Contains(goTabs) && !ctrl && !Shift.Contains(ssAlt);
    case VK_LEFT:
    case VK_HOME:
    case VK_RIGHT:
    case VK_END: {
      // Leaving the text at one of its ends moves to the next cell.
      if (!g->FOptions.Contains(goAlwaysShowEditor) || Shift.Contains(ssShift)) return false;
      // A fully selected text counts as being at both ends. In a text of five characters, Right
      // leaves with the caret at 5 or with all five selected, but not with only the last two
      // selected. Ctrl+Home and Ctrl+End leave from any position.
      const bool whole = SelLength() == GetTextLen();
      const bool left = Key == VK_LEFT || Key == VK_HOME;
      return left ? (SelStart() == 0 && (SelLength() == 0 || whole)) || (ctrl && Key == VK_HOME)
                  : (SelStart() + SelLength() == GetTextLen() && (SelLength() == 0 || whole)) ||
                        (ctrl && Key == VK_END);
    }
    default:
      return false;
  }
}

void TInplaceEdit::KeyDown(uint16_t& Key, TShiftState Shift) {
  TCustomGrid* g = Grid();
  if (g && PassToGrid(Key, Shift)) {
    g->KeyDown(Key, Shift);
    Key = 0;
    return;
  }
  if (g && Key == VK_ESCAPE) {
    TAliveToken alive(this), gridAlive(g);
    g->KeyDown(Key, Shift);  // the grid's OnKeyDown sees it
    // A handler that zeroes the key has dealt with Escape itself, and the text stays as typed.
    if (!alive || !gridAlive || Key == 0) return;
    RestoreText();
    if (alive && gridAlive && !g->FOptions.Contains(goAlwaysShowEditor)) g->HideEditor();
    Key = 0;
    return;
  }
  // Asked anew for each key, as the grid's answer can change while the editor stands.
  if (g) SetReadOnly(!g->CanEditModify());
  TCustomEdit::KeyDown(Key, Shift);
}

void TInplaceEdit::KeyPress(char& Key) {
  TCustomGrid* g = Grid();
  if (!g) {
    TCustomEdit::KeyPress(Key);
    return;
  }
  TAliveToken alive(this), gridAlive(g);
  // The grid goes first and may consume the key: with goEditing, its KeyPress takes Enter to close
  // the editor. For a printable character it returns early because the editor shows, leaving the
  // key to the code below.
  if (!FFromGrid) g->KeyPress(Key);
  if (!alive || !gridAlive || Key == 0) return;
  const auto u = static_cast<unsigned char>(Key);
  if (Key == '\t' || Key == '\r' || Key == 27) {
    Key = 0;
    return;
  }
  // Control characters such as Backspace pass without being asked about. CanEditAcceptKey gets one
  // byte at a time, so a longer UTF-8 character is put to it in pieces.
  if (u >= 0x20 && u != 0x7F && !g->CanEditAcceptKey(Key)) {
    // Refused aloud, never dropped unheard.
    Key = 0;
    MessageBeep(MB_OK);
    return;
  }
  SetReadOnly(!g->CanEditModify());
  TCustomEdit::KeyPress(Key);
}

// ---- TInplaceEditList ---------------------------------------------------------------------

namespace {
// Folds only ASCII letters, so other bytes must match exactly. An empty prefix matches every item.
bool StartsWithNoCase(const std::string& Item, const std::string& Prefix) {
  if (Prefix.size() > Item.size()) return false;
  for (size_t i = 0; i < Prefix.size(); ++i) {
    char a = Item[i], b = Prefix[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}
}  // namespace

TInplaceEditList::TInplaceEditList(TComponent* AOwner) : TInplaceEdit(AOwner) {}

void TInplaceEditList::SetEditStyle(TEditStyle Value) {
  if (Value == FStyle) return;
  CloseUp(false);
  FStyle = Value;
  Invalidate();
}

void TInplaceEditList::SetDropDownRows(int32_t Value) { FDropDownRows = std::clamp(Value, 1, 1000); }

bool TInplaceEditList::ListVisible() const { return FList && FList->IsOpen(); }

TRect TInplaceEditList::ButtonRect() const {
  if (FStyle == esSimple) return TRect();
  // An editor narrower than the button becomes all button.
  const int32_t w = std::min(look::DropButtonWidth, Width());
  return TRect(Width() - w, 0, Width(), Height());
}

TRect TInplaceEditList::EditRect() const {
  TRect r = TInplaceEdit::EditRect();
  // Leaves one pixel between text and button; the outer max keeps the width from going negative in
  // a narrow cell.
  if (FStyle != esSimple) r.Right = std::max(r.Left, std::min(r.Right, ButtonRect().Left - 1));
  return r;
}

void TInplaceEditList::UpdateContents() {
  CloseUp(false);
  if (TCustomGrid* g = Grid()) {
    TAliveToken alive(this);
    // The style is settled before the text is filled, because it decides whether a button takes
    // room from the text.
    const TEditStyle style = g->GetEditStyle(Cell().X, Cell().Y);
    if (!alive) return;
    SetEditStyle(style);
  }
  TInplaceEdit::UpdateContents();
}

void TInplaceEditList::GetPickListItems() {
  // Rebuilt on each request, so the choices can differ from cell to cell; without a handler the
  // list is empty.
  FPickList.Clear();
  if (OnGetPickListItems) OnGetPickListItems(Cell().X, Cell().Y, FPickList);
}

void TInplaceEditList::EditButtonClick() {
  if (OnEditButtonClick) OnEditButtonClick(this);
}

void TInplaceEditList::DropDown() {
  if (FStyle != esPickList || ListVisible()) return;
  TAliveToken alive(this);
  GetPickListItems();
  if (!alive) return;
  if (!FList) {
    // One list is made on the first drop-down and then reused. Its callback captures this, so the
    // list must not outlive the editor, which is passed as its owner.
    FList = new TPopupListBox(this);
    FList->OnCloseUp = [this](TPopupListBox* List, bool Accept) {
      FTracking = false;
      if (Accept && List->ItemIndex() >= 0) TakeChoice(List->Items()[List->ItemIndex()]);
    };
  }
  FList->Items().Assign(&FPickList);
  FList->SetItemIndex(FPickList.IndexOf(Text()));
  FList->Popup(this, ClientRect(), Width(), FDropDownRows);
  Invalidate();
}

void TInplaceEditList::CloseUp(bool Accept) {
  if (!ListVisible()) return;
  // The choice is not taken here: the list's OnCloseUp gets Accept and calls TakeChoice.
  FList->CloseUp(Accept);
}

void TInplaceEditList::TakeChoice(const std::string& Choice) {
  // As typed by the user: the grid hears of it through SetEditText.
  TAliveToken alive(this);
  // A choice equal to the text is not typed again, which spares the grid a SetEditText without a
  // change.
  if (Choice != Text()) {
    SelectAll();
    UserReplace(Choice);
  }
  if (alive) SelectAll();
  if (alive) Invalidate();
}

void TInplaceEditList::Change() {
  TAliveToken alive(this);
  TInplaceEdit::Change();
  if (!alive || !ListVisible()) return;
  // Typing into an open list highlights the first choice that starts with the text.
  const std::string t = Text();
  // With Red, Green and Grey in the list, typing "gr" highlights Green. If nothing matches, the
  // highlight stays where it was.
  for (int32_t i = 0; i < FList->Count(); ++i)
    if (StartsWithNoCase(FList->Items()[i], t)) {
      FList->SetItemIndex(i);
      break;
    }
}

void TInplaceEditList::KeyDown(uint16_t& Key, TShiftState Shift) {
  FSwallowChar = false;
  if (ListVisible()) {
    // Keys that change the text go to the edit; the list takes the others.
    const bool listKey = Key == VK_RETURN || Key == VK_ESCAPE || Key == VK_F4 || Key == VK_UP || Key == VK_DOWN ||
                         Key == VK_PRIOR || Key == VK_NEXT ||
                         ((Key == VK_HOME || Key == VK_END) && Shift.Contains(ssCtrl));
    if (listKey) {
      // The key that closes the list must not act on the editor as well. KeyPress drops the
      // character that follows, which would otherwise reach the grid, where Enter can close the
      // editor.
      FSwallowChar = Key == VK_RETURN || Key == VK_ESCAPE;
      FList->HandleKey(Key, Shift);
      Key = 0;
      return;
    }
  } else if (FStyle == esPickList &&
             (Key == VK_F4 || (Shift.Contains(ssAlt) && Key == VK_DOWN))) {
    // Alt+Down has to be caught here, as TInplaceEdit::KeyDown would pass Down to the grid and
    // move to another row.
    DropDown();
    Key = 0;
    return;
  }
  TInplaceEdit::KeyDown(Key, Shift);
}

void TInplaceEditList::KeyPress(char& Key) {
  if (FSwallowChar && (Key == '\r' || Key == 27)) {
    FSwallowChar = false;
    Key = 0;
    return;
  }
  TInplaceEdit::KeyPress(Key);
}

void TInplaceEditList::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft && ButtonRect().Contains(TPoint{X, Y})) {
    TAliveToken alive(this);
    if (!Focused() && CanFocus()) {
      SetFocus();
      if (!alive) return;
    }
    FButtonDown = FButtonInside = true;
    if (FStyle == esPickList) {
      if (ListVisible()) {
        CloseUp(false);
      } else {
        DropDown();
        FTracking = alive && ListVisible();
      }
    }
    if (alive) Invalidate();
    return;
  }
  TInplaceEdit::MouseDown(Button, Shift, X, Y);
}

void TInplaceEditList::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  if (FButtonDown) {
    // False marks a move with the button still held; MouseUp passes true for letting go.
    if (FTracking && ListVisible()) FList->Track(ClientToScreen(TPoint{X, Y}), false);
    const bool inside = ButtonRect().Contains(TPoint{X, Y});
    if (inside != FButtonInside) {
      FButtonInside = inside;
      Invalidate();
    }
    return;
  }
  TInplaceEdit::MouseMove(Shift, X, Y);
}

void TInplaceEditList::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (FButtonDown && Button == mbLeft) {
    FButtonDown = false;
    const bool inside = ButtonRect().Contains(TPoint{X, Y});
    TAliveToken alive(this);
    // A drag from the button into the open list takes the choice let go on.
    if (FTracking && ListVisible() && !inside) FList->Track(ClientToScreen(TPoint{X, Y}), true);
    if (!alive) return;
    FTracking = false;
    // The ellipsis button acts on release, so sliding off it before letting go cancels the click.
    if (FStyle == esEllipsis && inside) EditButtonClick();
    if (alive) Invalidate();
    return;
  }
  TInplaceEdit::MouseUp(Button, Shift, X, Y);
}

void TInplaceEditList::DblClick() {
  const bool grids = GridTakesDblClick();
  TAliveToken alive(this);
  TInplaceEdit::DblClick();
  if (!alive || grids || FStyle != esPickList || ListVisible()) return;
  // Steps to the next choice, round to the first.
  GetPickListItems();
  if (!alive || FPickList.Count() == 0) return;
  const int32_t i = FPickList.IndexOf(Text());
  // With three choices, index 2 leads to (2 + 1) % 3 = 0. Text that is not in the list has index
  // -1 and so also leads to the first choice.
  TakeChoice(FPickList[(i + 1) % FPickList.Count()]);
}

void TInplaceEditList::VisibleChanged() {
  if (!Visible()) CloseUp(false);
  TInplaceEdit::VisibleChanged();
}

void TInplaceEditList::WMKillFocus() {
  // Done before the base call, which may hide the editor or see it destroyed.
  CloseUp(false);
  TInplaceEdit::WMKillFocus();
}

void TInplaceEditList::Paint() {
  TInplaceEdit::Paint();
  const TRect b = ButtonRect();
  if (b.IsEmpty()) return;
  TCanvas& c = Canvas();
  TLookState state;
  if (!Enabled()) state.Include(lsDisabled);
  if ((FButtonDown && FButtonInside) || ListVisible()) state.Include(lsPressed);
  look::DrawButtonFace(c, b, state);
  const TColor mark = Enabled() ? look::Mark : look::MarkDisabled;
  if (FStyle == esPickList) {
    look::DrawArrow(c, b, adDown, mark);
  } else {
    // Three dots, two pixels each, in the middle.
    const int32_t cx = b.Left + b.Width() / 2, cy = b.Top + b.Height() / 2;
    // With cx at 10 the dots cover 5 to 7, 9 to 11 and 13 to 15.
    for (int32_t k = -1; k <= 1; ++k) look::Fill(c, TRect(cx + 4 * k - 1, cy, cx + 4 * k + 1, cy + 2), mark);
  }
}

}  // namespace qel
