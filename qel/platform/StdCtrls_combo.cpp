// Combo boxes: an edit (or a field) with a list that drops down or stays
// below it.
#include <algorithm>
#include <utility>

#include "qel/platform/detail/StdCtrls.h"

namespace qel {

// The combo box's list: it holds the items, tells the box of their changes,
// takes its owner-drawn items from the box, and in csSimple stays shown below
// the edit, where a click chooses.
class TComboList : public TPopupListBox {
 public:
  // The box is both the owner and the target of the two handlers. FComboAlive is tested before
  // each use of FCombo, because the list can still be called while the box is going away.
  explicit TComboList(TCustomComboBox* Combo) : TPopupListBox(Combo), FCombo(Combo), FComboAlive(Combo) {
    OnCloseUp = [this](TPopupListBox*, bool Accept) {
      if (FComboAlive) FCombo->ListClosed(Accept);
    };
    OnDrawItem = [this](TWinControl*, int32_t Index, TRect Rect, TOwnerDrawState State) {
      if (FComboAlive) FCombo->DrawListItem(*this, Index, Rect, State);
    };
  }
  // Search and Move open two protected steps of the base to the box. They shift the list's own
  // ItemIndex; the box compares it with FItemIndex afterwards and commits through Choose.
  bool Search(char Key) { return SearchByChar(Key); }
  bool Move(uint16_t Key) { return MoveByKey(Key, {}); }

 protected:
  // The base goes first, so the list has dealt with the change before the box adjusts its own
  // index and calls SetItemIndex on it.
  void ItemsChanged(TStringListChange Change, int32_t Index, int32_t Index2) override {
    TPopupListBox::ItemsChanged(Change, Index, Index2);
    if (FComboAlive) FCombo->ListItemsChanged(Change, Index, Index2);
  }
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override {
    // Noted before the focus change below, whose handlers may alter the list. A press in the
    // dropped-down list leaves this false, so MouseUp will not choose a second time.
    FPressed = !IsOpen() && Button == mbLeft && ItemAtPos(TPoint{X, Y}, true) >= 0;
    // Below a simple box a press focuses the box.
    TAliveToken alive(this);
    if (!IsOpen() && FComboAlive && !FCombo->Focused() && FCombo->CanFocus()) FCombo->SetFocus();
    if (!alive) return;
    TPopupListBox::MouseDown(Button, Shift, X, Y);
  }
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override {
    TAliveToken alive(this);
    // Taken and cleared before the base call, whose handlers may destroy the list, and so that one
    // press serves one release.
    const bool pressed = FPressed;
    FPressed = false;
    TPopupListBox::MouseUp(Button, Shift, X, Y);
    if (!alive) return;
    // Shown below a simple box: a click chooses and the list stays.
    if (pressed && !IsOpen() && FComboAlive && ItemAtPos(TPoint{X, Y}, true) == ItemIndex())
      FCombo->Choose(ItemIndex());
  }

 private:
  TCustomComboBox* FCombo;
  TAliveToken FComboAlive;
  // True between a left press on an item of the list below a simple box and the next release.
  bool FPressed = false;
};

namespace {
using A = EditAccess;
}  // namespace

TCustomComboBox::TCustomComboBox(TComponent* AOwner) : TCustomEdit(AOwner) {
  // Click follows a choice, not every release.
  SetControlStyle(ControlStyle() - TControlStyle{csClickEvents});
  // The list takes the box as its owner component. FListAlive is a token on the list itself, so
  // its end can be noticed apart from the pointer.
  FList = new TComboList(this);
  FListAlive = TAliveToken(FList);
  // Starts from the list's own height, so switching to csOwnerDrawFixed without a set height
  // changes nothing in the rows.
  FItemHeight = FList->ItemHeight();
  SetBounds(Left(), Top(), 145, Height());
  SetCursor(crDefault);
}

TCustomComboBox::~TCustomComboBox() {
  // The list goes with the box (it is the box's component), quietly.
  if (TPopupListBox* l = List()) {
    // Both handlers are cut before CloseUp. Otherwise closing would call ListClosed and run user
    // events on a box that is half destroyed.
    l->OnCloseUp = nullptr;
    l->OnDrawItem = nullptr;
    l->CloseUp(false);
  }
}

TStringList& TCustomComboBox::Items() { return FList->Items(); }
const TStringList& TCustomComboBox::Items() const { return FList->Items(); }

// A simple box reports false even though its list is visible, so code that closes or toggles the
// list leaves it alone there.
bool TCustomComboBox::DroppedDown() const {
  const TPopupListBox* l = List();
  return l && l->IsOpen() && FStyle != csSimple;
}

// The stored height counts in csOwnerDrawFixed alone; the other styles measure the box's font on a
// temporary canvas, so the answer follows font changes.
int32_t TCustomComboBox::ItemHeight() const {
  if (FStyle == csOwnerDrawFixed) return FItemHeight;
  TCanvas m;
  m.Font().Assign(&Font());
  return look::ItemHeight(m);
}

void TCustomComboBox::SetItemHeight(int32_t Value) {
  // The value is kept in every style, limited to 1 through kMaxItemHeight. Outside
  // csOwnerDrawFixed it waits until SetStyle hands it to the list.
  FItemHeight = std::clamp(Value, 1, kMaxItemHeight);
  if (FStyle == csOwnerDrawFixed) {
    FList->SetItemHeight(FItemHeight);
    AdjustHeight();
    A::FullRepaint(*this);
  }
}

void TCustomComboBox::SetStyle(TComboBoxStyle Value) {
  if (Value == FStyle) return;
  // Closing comes before FStyle changes, since DroppedDown reports false once the style is
  // csSimple and the popup would stay open.
  if (DroppedDown()) FList->CloseUp(false);
  FStyle = Value;
  FList->SetStyle(Value == csOwnerDrawFixed ? lbOwnerDrawFixed : lbStandard);
  if (Value == csOwnerDrawFixed) FList->SetItemHeight(FItemHeight);
  SetCursor(Value == csDropDown || Value == csSimple ? crIBeam : crDefault);
  if (Value == csSimple) {
    // The height of a simple box covers edit and list together, so automatic sizing to one line
    // must be off before the list becomes a child.
    SetAutoSize(false);
    FList->SetPopupOwner(nullptr);
    FList->SetParent(this);
    FList->Show();
    PlaceSimpleList();
  } else {
    // The list is a child just when the box was simple before. It is taken out again so that it
    // can pop up.
    if (FList->Parent() == this) {
      FList->Hide();
      FList->SetParent(nullptr);
    }
    // SetAutoSize acts when the flag changes. Between two dropping styles it does not, so
    // AdjustHeight is called as well to fit the item height.
    SetAutoSize(true);
    AdjustHeight();
  }
  // A list style can show nothing but its chosen item, so text typed under an editable style is
  // replaced, or emptied when no item is chosen.
  if (ListStyle()) SetTextQuiet(FItemIndex >= 0 ? Items().Strings(FItemIndex) : std::string());
  A::FullRepaint(*this);
}

void TCustomComboBox::AdjustHeight() {
  if (FStyle == csSimple) return;
  int32_t h = A::AutoHeight(*this);
  // The field must hold a whole item: an item height of 40 asks for 44 pixels plus both borders,
  // unless the font needs more.
  if (FStyle == csOwnerDrawFixed) h = std::max(h, FItemHeight + 4 + 2 * look::Border);
  SetHeight(h);
}

void TCustomComboBox::PlaceSimpleList() {
  if (FStyle != csSimple) return;
  const int32_t editH = A::AutoHeight(*this);
  // The list fills what the edit line leaves. With a height of 100 and an edit line of 23 it
  // starts at 23 and is 77 high; a box lower than the line gives it height 0.
  FList->SetBounds(0, editH, Width(), std::max(0, Height() - editH));
}

void TCustomComboBox::CMFontChanged() {
  TCustomEdit::CMFontChanged();
  // The list gets the font before the heights are worked out again, and the simple list is placed
  // last because its top depends on the new line height.
  FList->SetFont(Font());
  AdjustHeight();
  PlaceSimpleList();
}

void TCustomComboBox::WMSize(int32_t NewClientWidth, int32_t NewClientHeight) {
  TCustomEdit::WMSize(NewClientWidth, NewClientHeight);
  PlaceSimpleList();
}

TRect TCustomComboBox::ButtonRect() const {
  // The empty rectangle also tells Paint that there is no button to draw.
  if (FStyle == csSimple) return TRect();
  const int32_t b = BorderStyle() == bsSingle ? look::Border : 0;
  return TRect(std::max(b, Width() - b - look::DropButtonWidth), b, Width() - b, std::max(b, Height() - b));
}

TRect TCustomComboBox::EditRect() const {
  const int32_t b = BorderStyle() == bsSingle ? look::Border : 0;
  int32_t bottom = Height() - b;
  // In a simple box the edit ends above the list, whose top PlaceSimpleList has set.
  if (FStyle == csSimple) bottom = std::min(bottom, FList->Top() - b);
  const int32_t right = FStyle == csSimple ? Width() - b : ButtonRect().Left;
  TRect r(b + look::TextMargin, b, right - look::TextMargin, bottom);
  // The list styles highlight the whole field, so they leave a one-pixel rim in place of the text
  // margin.
  if (ListStyle()) r.Left = b + 1, r.Right = right - 1, r.Top = b + 1, r.Bottom = bottom - 1;
  // A box too small for its parts gets an empty rectangle here, not one turned inside out.
  r.Right = std::max(r.Left, r.Right);
  r.Bottom = std::max(r.Top, r.Bottom);
  return r;
}

// ---- items and text --------------------------------------------------------------------

void TCustomComboBox::SetTextQuiet(const std::string& Value) {
  // While FQuiet is set, Change returns at once: no OnChange runs and FItemIndex is not looked up
  // from the text. The call names TCustomEdit because the box's own SetText would come back here
  // through SetItemIndex.
  FQuiet = true;
  TCustomEdit::SetText(Value);
  FQuiet = false;
}

void TCustomComboBox::SetItemIndex(int32_t Value) {
  // An index outside the items means no choice and empties the text. Setting the index from code
  // fires neither OnSelect nor OnChange.
  if (Value < 0 || Value >= Items().Count()) Value = -1;
  FItemIndex = Value;
  SetTextQuiet(Value >= 0 ? Items().Strings(Value) : std::string());
  if (FStyle == csSimple) FList->SetItemIndex(Value);
  A::FullRepaint(*this);
}

void TCustomComboBox::SetText(std::string_view Value) {
  if (ListStyle()) {
    // A list style cannot hold free text: a value that matches no item clears the choice.
    SetItemIndex(Items().IndexOf(Value));
    return;
  }
  TCustomEdit::SetText(Value);
}

void TCustomComboBox::Clear() {
  Items().Clear();
  SetItemIndex(-1);
  SetTextQuiet({});
}

void TCustomComboBox::ListItemsChanged(TStringListChange Change, int32_t Index, int32_t Index2) {
  // An open list is closed without accepting, as its highlighted row may no longer be the same
  // item.
  if (DroppedDown()) FList->CloseUp(false);
  switch (Change) {
    case lcInserted:
      // The index follows its item. With item 3 chosen, an insertion at 3 or above makes it 4, and
      // deleting item 1 makes it 2; deleting item 3 itself leaves no choice.
      if (FItemIndex >= Index) ++FItemIndex;
      break;
    case lcDeleted:
      if (FItemIndex == Index) FItemIndex = -1;
      else if (FItemIndex > Index) --FItemIndex;
      break;
    case lcExchanged:
      if (FItemIndex == Index) FItemIndex = Index2;
      else if (FItemIndex == Index2) FItemIndex = Index;
      break;
    case lcChanged:
      break;
    case lcReset:
      FItemIndex = -1;
      break;
  }
  if (FItemIndex >= 0 && FItemIndex >= Items().Count()) FItemIndex = -1;
  // This also covers lcChanged, where the index stays but the string of the chosen item may be
  // new.
  if (ListStyle()) SetTextQuiet(FItemIndex >= 0 ? Items().Strings(FItemIndex) : std::string());
  if (FStyle == csSimple) FList->SetItemIndex(FItemIndex);
  A::FullRepaint(*this);
}

bool TCustomComboBox::Choose(int32_t Index) {
  // True means that the box still exists, not that something was chosen, so an index out of range
  // returns true as well.
  if (Index < 0 || Index >= Items().Count()) return true;
  const std::string& item = Items().Strings(Index);
  // Choosing the current item again still counts as a change when the text in the edit differs
  // from it.
  const bool changed = Index != FItemIndex || Text() != item;
  FItemIndex = Index;
  SetTextQuiet(item);
  if (FStyle == csSimple) FList->SetItemIndex(Index);
  if (!ListStyle() && Focused()) SelectAll();
  A::FullRepaint(*this);
  if (!changed) return true;
  TAliveToken alive(this);
  // Index and text are set before the events run, in the order Click, Select, Change. A handler
  // may destroy the box, so the token is tested after each one.
  Click();
  if (!alive) return false;
  Select();
  if (!alive) return false;
  // FChoosing keeps Change from looking the index up by text. With the items a, b, a and the last
  // one chosen, the lookup could turn index 2 into 0.
  FChoosing = true;
  Change();
  if (!alive) return false;
  FChoosing = false;
  return true;
}

void TCustomComboBox::Change() {
  // Stops the events of SetTextQuiet; the index is the caller's business there.
  if (FQuiet) return;
  if (!FChoosing && !ListStyle()) {
    // Typed text: the item of that text, if any.
    FItemIndex = Items().IndexOf(Text());
    if (TPopupListBox* l = List(); l && (l->IsOpen() || FStyle == csSimple)) l->SetItemIndex(FItemIndex);
  }
  TCustomEdit::Change();
}

void TCustomComboBox::Select() {
  if (OnSelect) OnSelect(this);
}

void TCustomComboBox::DropDown() {
  if (OnDropDown) OnDropDown(this);
}

void TCustomComboBox::CloseUp() {
  if (OnCloseUp) OnCloseUp(this);
}

// ---- dropping down ---------------------------------------------------------------------

void TCustomComboBox::SetDroppedDown(bool Value) {
  if (FStyle == csSimple || Value == DroppedDown()) return;
  if (!Value) {
    FList->CloseUp(false);
    return;
  }
  TAliveToken alive(this);
  // OnDropDown runs before the list is shown, so a handler can still fill the items. It may also
  // destroy, hide or open the box, which the next line checks.
  DropDown();
  if (!alive || DroppedDown() || !Showing()) return;
  FList->SetFont(Font());
  // The highlight starts on the box's current choice, whatever an earlier search or drag left in
  // the list.
  FList->SetItemIndex(FItemIndex);
  FList->Popup(this, ClientRect(), Width(), FDropDownCount);
  A::FullRepaint(*this);
}

void TCustomComboBox::ListClosed(bool Accept) {
  FTracking = false;
  A::FullRepaint(*this);
  // Read before OnCloseUp runs, because the handler may change the list or its index.
  const int32_t chosen = FList->ItemIndex();
  TAliveToken alive(this);
  CloseUp();
  if (!alive || !Accept) return;
  Choose(chosen);
}

// ---- keys and mouse ----------------------------------------------------------------------

uint32_t TCustomComboBox::WMGetDlgCode() {
  uint32_t code = DLGC_WANTARROWS | DLGC_WANTCHARS;
  // While the list is open the box also claims Enter and Escape, which a dialog would otherwise
  // use for its default and cancel buttons.
  if (DroppedDown()) code |= DLGC_WANTALLKEYS;
  return code;
}

void TCustomComboBox::WMTimer(int32_t TimerID) {
  // The list styles show no caret.
  if (TimerID == CaretTimerID && ListStyle()) {
    // The edit's focus code starts this timer in the list styles too; the first tick ends it.
    KillTimer(CaretTimerID);
    return;
  }
  TCustomEdit::WMTimer(TimerID);
}

void TCustomComboBox::WMKillFocus() {
  if (DroppedDown()) FList->CloseUp(false);
  TCustomEdit::WMKillFocus();
}

void TCustomComboBox::KeyDown(uint16_t& Key, TShiftState Shift) {
  // Alt alone marks the character that follows as one to drop. Alt with Ctrl is left out because
  // AltGr arrives that way and types real characters.
  A::D(*this).AltChar = Shift.Contains(ssAlt) && !Shift.Contains(ssCtrl);
  FSwallowChar = false;
  TAliveToken alive(this);
  // Goes past TCustomEdit::KeyDown on purpose: the edit's key handling must come after the keys of
  // the list, and is called at the end.
  TCustomControl::KeyDown(Key, Shift);  // OnKeyDown
  if (!alive || Key == 0) return;
  const bool alt = Shift.Contains(ssAlt);
  if (FStyle != csSimple && (Key == VK_F4 || (alt && (Key == VK_DOWN || Key == VK_UP)))) {
    SetDroppedDown(!DroppedDown());
    if (alive) Key = 0;
    return;
  }
  if (DroppedDown()) {
    const uint16_t key = Key;
    if (FList->HandleKey(Key, Shift)) {
      if (!alive) return;
      // Enter and Escape also send a character after the key. The flag makes KeyPress drop it, so
      // closing the list has no second effect.
      FSwallowChar = key == VK_RETURN || key == VK_ESCAPE;
      Key = 0;
      return;
    }
  }
  // The editable styles give up just Up and Down here; Home, End and the page keys stay with the
  // text.
  if (!alt && (Key == VK_UP || Key == VK_DOWN || (ListStyle() && (Key == VK_PRIOR || Key == VK_NEXT ||
                                                                  Key == VK_HOME || Key == VK_END)))) {
    auto* list = static_cast<TComboList*>(FList);
    // The list is first brought to the box's index, then moved from there, and a new position is
    // chosen at once with its events.
    list->SetItemIndex(FItemIndex);
    list->Move(Key);
    Key = 0;
    if (list->ItemIndex() != FItemIndex) Choose(list->ItemIndex());
    return;
  }
  if (ListStyle()) return;
  if (A::KeyDown(*this, Key, Shift) && alive) Key = 0;
}

void TCustomComboBox::KeyPress(char& Key) {
  if (A::D(*this).AltChar) {
    A::D(*this).AltChar = false;
    return;
  }
  // The exchange clears the flag with the first character that comes, so a later Enter is not
  // lost.
  if (std::exchange(FSwallowChar, false) && (Key == '\r' || Key == 27)) {
    Key = 0;
    return;
  }
  TAliveToken alive(this);
  TCustomControl::KeyPress(Key);  // OnKeyPress
  if (!alive || Key == 0) return;
  if (!ListStyle()) {
    A::KeyPress(*this, Key);
    return;
  }
  if (static_cast<unsigned char>(Key) < 0x20) return;
  auto* list = static_cast<TComboList*>(FList);
  // In an open list typing moves the highlight and the choice waits for the closing. In a closed
  // box a match is chosen straight away.
  if (DroppedDown()) {
    list->Search(Key);
    return;
  }
  list->SetItemIndex(FItemIndex);
  if (list->Search(Key) && list->ItemIndex() != FItemIndex) Choose(list->ItemIndex());
}

void TCustomComboBox::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TAliveToken alive(this);
  // In the list styles the whole box acts as the button, as there is no text to click into.
  const bool onButton = FStyle != csSimple && (ListStyle() || ButtonRect().Contains(TPoint{X, Y}));
  // The second press of a double click is left out, or it would close the list that the first one
  // opened.
  if (Button == mbLeft && onButton && !Shift.Contains(ssDouble)) {
    if (!Focused() && CanFocus()) {
      SetFocus();
      if (!alive) return;
    }
    // A press on the box of an open list closes it.
    SetDroppedDown(!DroppedDown());
    if (!alive) return;
    // Dragging from the box into the list is followed just when this press opened it.
    FTracking = DroppedDown();
    TControl::MouseDown(Button, Shift, X, Y);
    return;
  }
  if (onButton || ListStyle()) {
    TControl::MouseDown(Button, Shift, X, Y);
    return;
  }
  TCustomEdit::MouseDown(Button, Shift, X, Y);
}

void TCustomComboBox::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  if (FTracking && DroppedDown()) {
    // The list is a window of its own, so positions go to it in screen coordinates; false
    // highlights without choosing.
    FList->Track(ClientToScreen(TPoint{X, Y}), false);
    TControl::MouseMove(Shift, X, Y);
    return;
  }
  if (ListStyle()) {
    TControl::MouseMove(Shift, X, Y);
    return;
  }
  TCustomEdit::MouseMove(Shift, X, Y);
}

void TCustomComboBox::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TAliveToken alive(this);
  if (FTracking && Button == mbLeft) {
    // Cleared before Track, which can close the list and run the events of a choice.
    FTracking = false;
    const TPoint screen = ClientToScreen(TPoint{X, Y});
    // Let go over the list: that item is chosen; elsewhere the list stays open.
    if (DroppedDown() && FList->BoundsRect().Contains(screen))
      FList->Track(screen, true);
    if (!alive) return;
    TControl::MouseUp(Button, Shift, X, Y);
    return;
  }
  if (ListStyle()) {
    TControl::MouseUp(Button, Shift, X, Y);
    return;
  }
  TCustomEdit::MouseUp(Button, Shift, X, Y);
}

// ---- painting ---------------------------------------------------------------------------

void TCustomComboBox::DrawItem(int32_t Index, TRect Rect, TOwnerDrawState State) {
  // With a handler assigned, the box draws nothing of the item itself, not even the background.
  if (FStyle == csOwnerDrawFixed && OnDrawItem) {
    OnDrawItem(this, Index, Rect, State);
    return;
  }
  TCanvas& c = Canvas();
  c.FillRect(Rect);
  if (Index < 0 || Index >= Items().Count()) return;
  const std::string& text = Items().Strings(Index);
  // A clear brush lets the text stand on the background just filled. Vertically it is centred:
  // 14-pixel text in a 20-pixel row starts 3 pixels down.
  c.Brush().SetStyle(bsClear);
  c.TextOut(Rect.Left + 2, Rect.Top + (Rect.Height() - c.TextHeight(text)) / 2, text);
  c.Brush().SetStyle(bsSolid);
}

void TCustomComboBox::DrawListItem(TCustomListBox& ListBox, int32_t Index, TRect Rect, TOwnerDrawState State) {
  // The box's canvas draws on the list's surface for the item, as the list
  // prepared it.
  TCanvas& mine = Canvas();
  TCanvas& theirs = ListBox.Canvas();
  // Handlers draw on the box's canvas, so its own surface is kept here and must be put back on
  // every way out while the box lives.
  TBitmap* own = mine.Surface();
  mine.SetSurface(theirs.Surface());
  mine.SetClipRect(theirs.ClipRect());
  mine.Font().Assign(&theirs.Font());
  mine.Brush().Assign(&theirs.Brush());
  TAliveToken alive(this);
  try {
    DrawItem(Index, Rect, State);
  } catch (...) {
    // The canvas belongs to the box; if the handler destroyed the box before throwing, there is
    // nothing to restore.
    if (alive) {
      mine.SetSurface(own);
      mine.ResetClipRect();
    }
    throw;
  }
  if (!alive) return;
  mine.SetSurface(own);
  mine.ResetClipRect();
}

void TCustomComboBox::Paint() {
  const bool dropped = DroppedDown();
  const bool enabled = Enabled();
  TCanvas& c = Canvas();
  if (!ListStyle()) {
    TCustomEdit::Paint();
  } else {
    TControl::Paint();
    c.ResetClipRect();
    TLookState state;
    if (!enabled) state.Include(lsDisabled);
    if (Focused()) state.Include(lsFocused);
    if (A::D(*this).Hot) state.Include(lsHot);
    if (BorderStyle() == bsSingle)
      look::DrawField(c, ClientRect(), state, Color());
    else
      look::Fill(c, ClientRect(), enabled ? Color() : look::FieldDisabled);
    const TRect r = EditRect();
    TOwnerDrawState st{odComboBoxEdit};
    // While the list is open the highlight is shown there, so the field drops its own.
    const bool highlight = Focused() && !dropped && enabled;
    if (highlight) st = st + TOwnerDrawState{odSelected, odFocused};
    if (!enabled) st.Include(odDisabled);
    c.Font().Assign(&Font());
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(highlight ? look::Selection : enabled ? Color() : look::FieldDisabled);
    if (highlight) c.Font().SetColor(look::SelectionText);
    if (!enabled) c.Font().SetColor(look::TextDisabled);
    c.SetClipRect(r);
    TAliveToken alive(this);
    if (FStyle == csOwnerDrawFixed) {
      // The index may be -1 here, and an owner-draw handler has to cope with that. It may also
      // destroy the box, hence the check that follows.
      DrawItem(FItemIndex, r, st);
      if (!alive) return;
    } else {
      c.FillRect(r);
      c.Brush().SetStyle(bsClear);
      // The height of a fixed sample centres the line, so it does not shift with the letters
      // shown.
      c.TextOut(r.Left + look::TextMargin - 1, r.Top + (r.Height() - c.TextHeight("Wg")) / 2, Text());
      c.Brush().SetStyle(bsSolid);
    }
    c.ResetClipRect();
  }
  // the arrow button
  const TRect b = ButtonRect();
  if (b.IsEmpty()) return;
  TLookState state;
  if (!enabled) state.Include(lsDisabled);
  if (dropped) state.Include(lsPressed);
  if (A::D(*this).Hot) state.Include(lsHot);
  look::DrawDropButton(c, b, state, Color());
}

}  // namespace qel
