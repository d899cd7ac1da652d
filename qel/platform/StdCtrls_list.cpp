// List boxes and the drop-down list.
#include <algorithm>

#include "qel/platform/detail/Controls.h"
#include "qel/platform/detail/StdCtrls.h"

namespace qel {

namespace {

constexpr int32_t kBarTimer = 0x7E03;
constexpr uint64_t kSearchPause = 1000;  // ms between typed characters of one search

// Folds ASCII letters only; the bytes of other UTF-8 characters are compared as they are.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool StartsWithText(std::string_view S, std::string_view Prefix) {
  if (Prefix.size() > S.size()) return false;
  for (size_t i = 0; i < Prefix.size(); ++i)
    if (Lower(S[i]) != Lower(Prefix[i])) return false;
  return true;
}

int32_t StandardItemHeight(const TFont& Font) {
  TCanvas m;
  m.Font().Assign(&Font);
  return look::ItemHeight(m);
}

}  // namespace

// ---- TCustomListBox ---------------------------------------------------------------------

TCustomListBox::TCustomListBox(TComponent* AOwner)
    : TCustomControl(AOwner), FItems(std::make_unique<TStringList>()) {
  // Click follows a change of the selection, not every release.
  SetControlStyle(ControlStyle() + TControlStyle{csOpaque} - TControlStyle{csClickEvents});
  SetTabStop(true);
  // Changes made through the list itself also arrive here, so the selection follows them. The
  // handler holds this, which is why the destructor takes it off first.
  FItems->OnListChange = [this](TStringList*, TStringListChange c, int32_t i, int32_t j) { ItemsChanged(c, i, j); };
  FBar.Kind = sbVertical;
  // The bar only moves the view: no handler of the program runs inside it.
  FBar.OnScroll = [this](TScrollCode, int32_t& Pos) {
    FTopIndex = Pos;
    Invalidate();
  };
  FBar.OnChange = [this] { Invalidate(); };
  FItemHeight = StandardItemHeight(Font());
  SetBounds(0, 0, 121, 97);
}

TCustomListBox::~TCustomListBox() { FItems->OnListChange = nullptr; }

int32_t TCustomListBox::ItemHeight() const {
  // FItemHeight counts for the owner-drawn style alone; the others follow the font.
  return FStyle == lbOwnerDrawFixed ? FItemHeight : StandardItemHeight(Font());
}

void TCustomListBox::SetItemHeight(int32_t Value) {
  // At least 1, because the row counts are found by dividing by the item height.
  Value = std::clamp(Value, 1, kMaxItemHeight);
  if (!SetField(FItemHeight, Value)) return;
  UpdateBar();
  Invalidate();
}

void TCustomListBox::SetStyle(TListBoxStyle Value) {
  if (!SetField(FStyle, Value)) return;
  UpdateBar();
  Invalidate();
}

void TCustomListBox::SetBorderStyle(TBorderStyle Value) {
  if (Value != bsNone) Value = bsSingle;
  if (!SetField(FBorderStyle, Value)) return;
  UpdateBar();
  Invalidate();
}

// The place inside the border, less the bar's strip when not all items fit. With an inner height
// of 95 and items of 16, five whole rows fit and a sixth item brings the bar. The bar takes width
// only, so the row count doesn't depend on it.
TRect TCustomListBox::ItemsArea() const {
  const int32_t b = FBorderStyle == bsSingle ? look::Border : 0;
  TRect r(b, b, std::max(b, Width() - b), std::max(b, Height() - b));
  const int32_t ih = ItemHeight();
  const int32_t whole = std::max(1, r.Height() / ih);
  if (Count() > whole) r.Right = std::max(r.Left, r.Right - look::ScrollBarSize);
  return r;
}

// Counts whole rows only, and at least one, even in a box lower than an item.
int32_t TCustomListBox::VisibleItems() const { return std::max(1, ItemsArea().Height() / ItemHeight()); }

// Must run after each change of the item count, the size, the border or the item height: it places
// the bar and pulls FTopIndex back into range. With 20 items and 6 visible rows the last top index
// is 14.
void TCustomListBox::UpdateBar() {
  const TRect area = ItemsArea();
  const int32_t b = FBorderStyle == bsSingle ? look::Border : 0;
  // ItemsArea alone decides about the bar; a right edge short of the border means that it left
  // room for one.
  const bool shown = area.Right < Width() - b;
  FBar.Bounds = shown ? TRect(area.Right, b, Width() - b, Height() - b) : TRect();
  FBar.Enabled = shown;
  const int32_t maxTop = std::max(0, Count() - VisibleItems());
  FTopIndex = std::clamp(FTopIndex, 0, maxTop);
  FBar.SetParams(FTopIndex, 0, std::max(0, Count() - 1), VisibleItems());
}

void TCustomListBox::SetTopIndex(int32_t Value) {
  const int32_t maxTop = std::max(0, Count() - VisibleItems());
  Value = std::clamp(Value, 0, maxTop);
  if (!SetField(FTopIndex, Value)) return;
  UpdateBar();
  Invalidate();
}

// Scrolls no further than needed: with 5 visible rows and top 0, item 7 gives top 3, so rows 3 to
// 7 show.
void TCustomListBox::ScrollIntoView(int32_t Index) {
  if (Index < 0) return;
  const int32_t vis = VisibleItems();
  if (Index < FTopIndex)
    SetTopIndex(Index);
  else if (Index >= FTopIndex + vis)
    SetTopIndex(Index - vis + 1);
}

// Not cut to the view: items scrolled out above get a negative Top. The place is worked out in 64
// bits, and items too far off for sensible coordinates get an empty rectangle.
TRect TCustomListBox::ItemRect(int32_t Index) const {
  if (Index < 0 || Index >= Count()) return TRect();
  const TRect area = ItemsArea();
  const int64_t top = area.Top + (int64_t{Index} - FTopIndex) * ItemHeight();
  if (top < -(int64_t{1} << 24) || top > (int64_t{1} << 24)) return TRect();
  return TRect(area.Left, static_cast<int32_t>(top), area.Right, static_cast<int32_t>(top + ItemHeight()));
}

int32_t TCustomListBox::ItemAtPos(TPoint Pos, bool Existing) const {
  const TRect area = ItemsArea();
  if (!area.Contains(Pos)) return -1;
  const int64_t i = FTopIndex + int64_t{Pos.Y - area.Top} / ItemHeight();
  // Blank space below the last item is no item (-1), or with Existing false the place after the
  // last one, Count().
  if (i >= Count()) return Existing ? -1 : Count();
  return static_cast<int32_t>(i);
}

// An index out of range means no item. UserSelected isn't called, so a change by the program
// raises no click, and the flags of a multi-selection stay as they are.
void TCustomListBox::SetItemIndex(int32_t Value) {
  if (Value < 0 || Value >= Count()) Value = -1;
  if (Value == FItemIndex) return;
  FItemIndex = Value;
  FAnchor = Value;
  ScrollIntoView(Value);
  Invalidate();
}

bool TCustomListBox::Selected(int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  // FSelected has one flag per item in a multi-selection and is empty otherwise, so FMultiSelect
  // must be tested before it is indexed.
  return FMultiSelect ? FSelected[static_cast<size_t>(Index)] != 0 : Index == FItemIndex;
}

void TCustomListBox::SetSelected(int32_t Index, bool Value) {
  if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  if (FMultiSelect) {
    FSelected[static_cast<size_t>(Index)] = Value;
  } else if (Value) {
    FItemIndex = Index;
    ScrollIntoView(Index);
  } else if (FItemIndex == Index) {
    FItemIndex = -1;
  }
  Invalidate();
}

int32_t TCustomListBox::SelCount() const {
  if (!FMultiSelect) return FItemIndex >= 0 ? 1 : 0;
  // Counting the ones works because the flags are kept at exactly 0 or 1.
  return static_cast<int32_t>(std::count(FSelected.begin(), FSelected.end(), 1));
}

void TCustomListBox::SelectAll() {
  if (FMultiSelect) std::fill(FSelected.begin(), FSelected.end(), 1);
  Invalidate();
}

void TCustomListBox::ClearSelection() {
  if (FMultiSelect)
    std::fill(FSelected.begin(), FSelected.end(), 0);
  else
    FItemIndex = -1;
  Invalidate();
}

void TCustomListBox::SetMultiSelect(bool Value) {
  if (!SetField(FMultiSelect, Value)) return;
  // Switching on makes the flags and carries the current item over as the first selected one;
  // switching off drops them and keeps FItemIndex.
  FSelected.assign(Value ? static_cast<size_t>(Count()) : 0, 0);
  if (Value && FItemIndex >= 0) FSelected[static_cast<size_t>(FItemIndex)] = 1;
  Invalidate();
}

void TCustomListBox::ItemsChanged(TStringListChange Change, int32_t Index, int32_t Index2) {
  // Moves an index that lies at or after the place of the change; -1 stays -1. An insertion at 2
  // turns index 5 into 6 and leaves 1 alone.
  auto shift = [](int32_t& i, int32_t at, int32_t by) {
    if (i >= at && i >= 0) i += by;
  };
  switch (Change) {
    case lcInserted:
      if (FMultiSelect) FSelected.insert(FSelected.begin() + Index, 0);
      shift(FItemIndex, Index, 1);
      shift(FAnchor, Index, 1);
      break;
    case lcDeleted:
      if (FMultiSelect) FSelected.erase(FSelected.begin() + Index);
      // The deleted item's index is cleared before the shift. The other way round, with item 3
      // deleted, index 4 would become 3 and then be taken for the deleted one.
      if (FItemIndex == Index) FItemIndex = -1;
      if (FAnchor == Index) FAnchor = -1;
      shift(FItemIndex, Index + 1, -1);
      shift(FAnchor, Index + 1, -1);
      break;
    case lcExchanged:
      if (FMultiSelect) std::swap(FSelected[static_cast<size_t>(Index)], FSelected[static_cast<size_t>(Index2)]);
      // The current item is followed to its new place, so the same text stays selected.
      if (FItemIndex == Index)
        FItemIndex = Index2;
      else if (FItemIndex == Index2)
        FItemIndex = Index;
      break;
    case lcChanged:
      break;
    case lcReset:
      // Nothing tells which old item became which new one, so the whole selection is dropped.
      FSelected.assign(FMultiSelect ? static_cast<size_t>(Count()) : 0, 0);
      FItemIndex = FAnchor = -1;
      break;
  }
  UpdateBar();
  Invalidate();
}

// Reached from the user's keys and mouse only. Click may run a handler that deletes the list, so
// the callers make this their last step on the object.
void TCustomListBox::UserSelected() { Click(); }

// Unlike SetItemIndex it leaves FAnchor alone, so that a Shift range keeps its start, and it
// scrolls and repaints even for an unchanged index.
void TCustomListBox::SetFocusedItem(int32_t Index) {
  FItemIndex = Index;
  ScrollIntoView(Index);
  Invalidate();
}

// Tells whether Key is a movement key, not whether anything moved, so KeyDown also uses up an
// arrow key at the end of the list.
bool TCustomListBox::MoveByKey(uint16_t Key, TShiftState Shift) {
  const int32_t n = Count();
  // One row less than a full view, so that a row of the old page stays in sight: 6 visible rows
  // move by 5.
  const int32_t page = std::max(1, VisibleItems() - 1);
  const int32_t cur = FItemIndex;
  int32_t to = 0;
  switch (Key) {
    case VK_UP: to = cur < 0 ? 0 : cur - 1; break;
    case VK_DOWN: to = cur < 0 ? 0 : cur + 1; break;
    case VK_PRIOR: to = cur < 0 ? 0 : cur - page; break;
    case VK_NEXT: to = cur < 0 ? 0 : cur + page; break;
    case VK_HOME: to = 0; break;
    case VK_END: to = n - 1; break;
    default: return false;
  }
  // Has to come before the clamp, which is undefined for a range from 0 to -1.
  if (n == 0) return true;
  to = std::clamp(to, 0, n - 1);
  const std::vector<uint8_t> before = FSelected;
  if (!FMultiSelect) {
    if (to == cur) return true;
    FItemIndex = FAnchor = to;
  } else if (FExtendedSelect && Shift.Contains(ssShift)) {
    // The range runs from the anchor, set once, to the new item, and the old flags are cleared
    // first, so it can shrink as well as grow: anchor 2 and a move from 5 to 4 leaves 2 to 4.
    if (FAnchor < 0) FAnchor = cur < 0 ? to : cur;
    std::fill(FSelected.begin(), FSelected.end(), 0);
    for (int32_t i = std::min(FAnchor, to); i <= std::max(FAnchor, to); ++i) FSelected[static_cast<size_t>(i)] = 1;
    FItemIndex = to;
  } else if (FExtendedSelect && !Shift.Contains(ssCtrl)) {
    std::fill(FSelected.begin(), FSelected.end(), 0);
    FSelected[static_cast<size_t>(to)] = 1;
    FItemIndex = FAnchor = to;
  } else {
    FItemIndex = to;  // the focus moves alone
  }
  SetFocusedItem(FItemIndex);
  // A single selection has returned above if nothing moved; a multi-selection clicks only when a
  // flag changed, not when the focus alone moved.
  if (!FMultiSelect || before != FSelected) UserSelected();
  return true;
}

// Collects typed characters into a prefix. "b" and "e" in quick succession look for "be", while
// "b" and "b" step through the items that start with b. A character that finds nothing stays in
// the prefix until the pause is over.
bool TCustomListBox::SearchByChar(char Key) {
  const uint64_t now = Application().TickCount();
  if (now - FSearchTime > kSearchPause) FSearch.clear();
  FSearchTime = now;
  const int32_t n = Count();
  if (n == 0) return false;
  int32_t start = 0;
  if (FSearch.empty() || (FSearch.size() == 1 && Lower(FSearch[0]) == Lower(Key))) {
    // One character (again): the next item that starts with it.
    FSearch.assign(1, Key);
    start = FItemIndex + 1;
  } else {
    FSearch.push_back(Key);
    // A longer prefix starts at the current item itself, so the selection stays put while that
    // item still matches.
    start = std::max(FItemIndex, 0);
  }
  for (int32_t k = 0; k < n; ++k) {
    // Wraps at the end: with the last of n items current, start is n and the search goes on at
    // item 0.
    const int32_t i = (start + k) % n;
    if (!StartsWithText(FItems->Strings(i), FSearch)) continue;
    // Already there: the key is used, but there is no click, unless the item has the focus in a
    // multi-selection without being selected.
    if (i == FItemIndex && !(FMultiSelect && !Selected(i))) return true;
    if (FMultiSelect && FExtendedSelect) std::fill(FSelected.begin(), FSelected.end(), 0);
    if (FMultiSelect && FExtendedSelect) FSelected[static_cast<size_t>(i)] = 1;
    FAnchor = i;
    SetFocusedItem(i);
    UserSelected();
    return true;
  }
  return false;
}

void TCustomListBox::SelectByMouse(int32_t Index, TShiftState Shift, bool Drag) {
  // A press on blank space arrives as -1 and leaves the selection alone.
  if (Index < 0 || Index >= Count()) return;
  const std::vector<uint8_t> before = FSelected;
  const int32_t oldIndex = FItemIndex;
  if (!FMultiSelect) {
    FItemIndex = FAnchor = Index;
  } else if (FExtendedSelect) {
    // Without Ctrl the range replaces the old selection, with Ctrl it is added to it. A drag from
    // anchor 3 to 6 selects 3 to 6; back at 4, only 3 and 4 are left.
    if (Drag || Shift.Contains(ssShift)) {
      if (FAnchor < 0) FAnchor = Index;
      if (!Shift.Contains(ssCtrl)) std::fill(FSelected.begin(), FSelected.end(), 0);
      for (int32_t i = std::min(FAnchor, Index); i <= std::max(FAnchor, Index); ++i)
        FSelected[static_cast<size_t>(i)] = 1;
    } else if (Shift.Contains(ssCtrl)) {
      FSelected[static_cast<size_t>(Index)] ^= 1;
      FAnchor = Index;
    } else {
      std::fill(FSelected.begin(), FSelected.end(), 0);
      FSelected[static_cast<size_t>(Index)] = 1;
      FAnchor = Index;
    }
    FItemIndex = Index;
  } else {
    // Only the press toggles. A drag moves the focus alone, or each item passed over would flip.
    if (!Drag) FSelected[static_cast<size_t>(Index)] ^= 1;
    FItemIndex = Index;
  }
  SetFocusedItem(FItemIndex);
  if (FMultiSelect ? before != FSelected : oldIndex != FItemIndex) UserSelected();
}

void TCustomListBox::KeyDown(uint16_t& Key, TShiftState Shift) {
  TAliveToken alive(this);
  TCustomControl::KeyDown(Key, Shift);
  // The inherited method may run a handler that deletes the list or sets Key to 0 to use it up;
  // either ends the work here.
  if (!alive || Key == 0) return;
  // With extended selection a plain space isn't taken here and goes on to the search; toggling
  // needs Ctrl.
  if (Key == VK_SPACE && FMultiSelect && FItemIndex >= 0 && (!FExtendedSelect || Shift.Contains(ssCtrl))) {
    FSelected[static_cast<size_t>(FItemIndex)] ^= 1;
    FAnchor = FItemIndex;
    Invalidate();
    Key = 0;
    // KeyPress still follows for the same key. The mark can't be a typed search, as characters
    // below 0x20 aren't searched for.
    FSearch = "\x01";  // the space's key press is no search
    UserSelected();
    return;
  }
  if (MoveByKey(Key, Shift)) Key = 0;
}

void TCustomListBox::KeyPress(char& Key) {
  TAliveToken alive(this);
  TCustomControl::KeyPress(Key);
  if (!alive || Key == 0) return;
  // The mark holds for one key press: a blank is swallowed, another character starts a new search.
  if (FSearch == "\x01") {
    FSearch.clear();
    if (Key == ' ') return;
  }
  // Compared as unsigned, since the bytes of non-ASCII characters may be negative as char and
  // would be left out.
  if (static_cast<unsigned char>(Key) >= 0x20) SearchByChar(Key);
}

void TCustomListBox::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TAliveToken alive(this);
  if (Button == mbLeft) {
    // The focus comes before the selection; its handlers may delete the list, hence the test after
    // it.
    if (FFocusOnPress && TabStop() && CanFocus() && !Focused()) {
      SetFocus();
      if (!alive) return;
    }
    // The bar is asked first, so a press on it doesn't select the item at that height.
    if (FBar.MouseDown(TPoint{X, Y})) {
      FBarPressed = true;
      FBarRepeating = false;
      if (FBar.Repeating()) SetTimer(kBarTimer, look::RepeatDelay);
    } else if (!Shift.Contains(ssDouble)) {
      FSelecting = true;
      SelectByMouse(ItemAtPos(TPoint{X, Y}, true), Shift, false);
      if (!alive) return;
    }
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TCustomListBox::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TAliveToken alive(this);
  if (FBarPressed) {
    FBar.MouseMove(TPoint{X, Y});
  } else {
    FBar.MouseMove(TPoint{X, Y});
    if (FSelecting && Shift.Contains(ssLeft) && Count() > 0) {
      const TRect area = ItemsArea();
      int32_t i = 0;
      // Outside the area the drag aims one item beyond the view, which scrolls it by one with each
      // move: with top 4 and 6 visible rows, a pointer below gives item 10 and top 5.
      if (Y < area.Top)
        i = std::max(0, FTopIndex - 1);
      else if (Y >= area.Bottom)
        i = std::min(Count() - 1, FTopIndex + VisibleItems());
      else
        i = std::min(Count() - 1, FTopIndex + (Y - area.Top) / ItemHeight());
      if (i != FItemIndex) SelectByMouse(i, Shift, true);
      if (!alive) return;
    }
  }
  TCustomControl::MouseMove(Shift, X, Y);
}

void TCustomListBox::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft) {
    if (FBarPressed) {
      FBarPressed = false;
      KillTimer(kBarTimer);
      FBar.MouseUp(TPoint{X, Y});
    }
    FSelecting = false;
  }
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TCustomListBox::CMMouseLeave() {
  FBar.MouseLeave();
  TCustomControl::CMMouseLeave();
}

bool TCustomListBox::DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) {
  TAliveToken alive(this);
  if (TCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos)) return true;
  if (!alive) return true;
  // Three rows for each full notch, upwards for a positive delta. The division drops fractions, so
  // a delta under a third of WHEEL_DELTA moves nothing.
  const int64_t steps = -int64_t{WheelDelta} * 3 / WHEEL_DELTA;
  SetTopIndex(static_cast<int32_t>(std::clamp<int64_t>(FTopIndex + steps, 0, INT32_MAX)));
  return true;
}

void TCustomListBox::WMTimer(int32_t TimerID) {
  if (TimerID != kBarTimer) {
    TCustomControl::WMTimer(TimerID);
    return;
  }
  // The timer stops itself once the press is over or the bar has nothing more to repeat.
  if (!FBarPressed || !FBar.Repeating()) {
    KillTimer(kBarTimer);
    return;
  }
  // The first tick came after the longer RepeatDelay; setting the timer again changes over to the
  // shorter interval.
  if (!FBarRepeating) {
    FBarRepeating = true;
    SetTimer(kBarTimer, look::RepeatInterval);
  }
  FBar.RepeatStep();
}

void TCustomListBox::WMSetFocus() {
  Invalidate();
  TCustomControl::WMSetFocus();
}

void TCustomListBox::WMKillFocus() {
  // A drag doesn't outlive the focus: later moves with the button held select nothing.
  FSelecting = false;
  Invalidate();
  TCustomControl::WMKillFocus();
}

void TCustomListBox::WMSize(int32_t NewClientWidth, int32_t NewClientHeight) {
  // The height decides how many rows fit, so a new size can bring or remove the bar and move the
  // top item.
  UpdateBar();
  Invalidate();
  TCustomControl::WMSize(NewClientWidth, NewClientHeight);
}

void TCustomListBox::CMFontChanged() {
  UpdateBar();
  Invalidate();
}

void TCustomListBox::DrawItem(int32_t Index, TRect Rect, TOwnerDrawState State) {
  if (FStyle == lbOwnerDrawFixed && OnDrawItem) {
    OnDrawItem(this, Index, Rect, State);
    return;
  }
  TCanvas& c = Canvas();
  // Fills with the brush that Paint has set for the item's state. The text then goes on with a
  // clear brush, and the solid one is put back for the next row.
  c.FillRect(Rect);
  if (Index < 0 || Index >= Count()) return;
  const std::string& text = FItems->Strings(Index);
  c.Brush().SetStyle(bsClear);
  c.TextOut(Rect.Left + 2, Rect.Top + (Rect.Height() - c.TextHeight(text)) / 2, text);
  c.Brush().SetStyle(bsSolid);
}

void TCustomListBox::Paint() {
  TCustomControl::Paint();
  TCanvas& c = Canvas();
  c.ResetClipRect();
  TLookState state;
  const bool enabled = Enabled();
  const bool focused = Focused();
  if (!enabled) state.Include(lsDisabled);
  if (focused) state.Include(lsFocused);
  const TColor back = enabled ? Color() : look::FieldDisabled;
  if (FBorderStyle == bsSingle)
    look::DrawField(c, ClientRect(), state, Color());
  else
    look::Fill(c, ClientRect(), back);
  if (!FBar.Bounds.IsEmpty()) FBar.Paint(c);
  const TRect area = ItemsArea();
  // FActiveLook gives the selection its active colours without the focus, which the drop-down list
  // doesn't take.
  const bool active = focused || FActiveLook;
  for (int32_t i = FTopIndex; i < Count(); ++i) {
    const TRect r = ItemRect(i);
    if (r.IsEmpty() || r.Top >= area.Bottom) break;
    TOwnerDrawState st;
    const bool sel = FMultiSelect ? FSelected[static_cast<size_t>(i)] != 0 : i == FItemIndex;
    if (sel) st.Include(odSelected);
    if (!enabled) st.Include(odDisabled);
    if (i == FItemIndex && active) st.Include(odFocused);
    // Set afresh for each row, because the row before or an owner's handler may have changed the
    // font and brush.
    c.Font().Assign(&Font());
    c.Brush().SetStyle(bsSolid);
    if (sel && enabled) {
      c.Brush().SetColor(active ? look::Selection : look::SelectionInactive);
      c.Font().SetColor(active ? look::SelectionText : look::SelectionInactiveText);
    } else {
      c.Brush().SetColor(back);
      if (!enabled) c.Font().SetColor(look::TextDisabled);
    }
    // Cut to the area, so that a last row showing only in part doesn't draw over the border.
    c.SetClipRect(TRect(r.Left, std::max(r.Top, area.Top), r.Right, std::min(r.Bottom, area.Bottom)));
    DrawItem(i, r, st);
    c.ResetClipRect();
    // An owner's drawing may cover the selection colours: the rectangle
    // still marks its current item.  A multi-selection shows its focus.
    if (st.Contains(odFocused) && (FStyle == lbOwnerDrawFixed || (focused && FMultiSelect))) {
      c.SetClipRect(area);
      look::DrawFocus(c, r);
      c.ResetClipRect();
    }
  }
  c.Brush().SetStyle(bsSolid);
}

// ---- TPopupListBox ------------------------------------------------------------------------

TPopupListBox::TPopupListBox(TComponent* AOwner) : TCustomListBox(AOwner) {
  FActiveLook = true;
  // A press leaves the focus where it is, with the control that opened the list.
  FFocusOnPress = false;
  SetTabStop(false);
  SetVisible(false);
}

TPopupListBox::~TPopupListBox() = default;

void TPopupListBox::Popup(TWinControl* ForControl, const TRect& Anchor, int32_t AWidth, int32_t Rows) {
  if (!ForControl || ForControl == this) return;
  FFor = ForControl;
  FForAlive = TAliveToken(ForControl);
  SetPopupOwner(ForControl);
  // Screen places; the room is the form's (the screen of the headless host).
  const TPoint tl = ForControl->ClientToScreen(TPoint{Anchor.Left, Anchor.Top});
  const TPoint br = ForControl->ClientToScreen(TPoint{Anchor.Right, Anchor.Bottom});
  TControl* room = GetParentForm(ForControl);
  if (!room) room = detail::RootOf(ForControl);
  const TPoint roomTop = room->ClientOrigin();
  const int64_t roomBottom = int64_t{roomTop.Y} + room->Height();
  const int64_t roomRight = int64_t{roomTop.X} + room->Width();
  const int32_t ih = ItemHeight();
  const int32_t frame = 2 * look::Border;
  // An empty list still opens with one row.
  const int32_t rows = std::max(1, std::min(std::max(Rows, 1), std::max(Count(), 1)));
  const int64_t below = roomBottom - br.Y, above = int64_t{tl.Y} - roomTop.Y;
  int64_t h = std::min<int64_t>(int64_t{rows} * ih + frame, 1 << 20);
  int64_t y = br.Y;
  // The height of the whole rows that fit into a space, at least one, plus the frame: with items
  // of 16 and a frame of 2, a space of 60 holds 3 rows and gives 50.
  auto fit = [&](int64_t space) { return std::max<int64_t>(1, (space - frame) / ih) * ih + frame; };
  if (h > below) {
    // Opens upwards only if it doesn't fit below and there is more room above; on either side it
    // is then cut to whole rows.
    if (above > below) {
      h = std::min(h, fit(above));
      y = tl.Y - h;
    } else {
      h = std::min(h, fit(below));
    }
  }
  const int32_t w = std::clamp(AWidth, 1, 1 << 20);
  // Moved left to stay inside the right edge, but not past the left one, which wins when the list
  // is wider than the room.
  const int64_t x = std::max<int64_t>(roomTop.X, std::min<int64_t>(tl.X, roomRight - w));
  SetBounds(static_cast<int32_t>(x), static_cast<int32_t>(y), w, static_cast<int32_t>(h));
  FOpen = true;
  FPressInside = false;
  Show();
  const int32_t index = ItemIndex();
  // Puts the current item near the middle: index 10 with 6 visible rows asks for top 7, which
  // SetTopIndex limits. It needs the final height, so it comes after SetBounds.
  SetTopIndex(index >= 0 ? index - VisibleItems() / 2 : 0);
  Invalidate();
}

void TPopupListBox::CloseUp(bool Accept) {
  if (!FOpen) return;
  // Cleared first, so that a call coming back in from the capture, Hide or the handler returns at
  // once and OnCloseUp runs once per opening.
  FOpen = false;
  if (MouseCapture()) SetMouseCapture(false);
  Hide();
  // A copy: the handler may delete the list (and the owner that set it).
  const auto handler = OnCloseUp;
  if (handler) handler(this, Accept);
}

// Takes the keys handed on by another control, as the list has no focus of its own, and tells
// whether it used them.
bool TPopupListBox::HandleKey(uint16_t Key, TShiftState Shift) {
  if (!FOpen) return false;
  if (Key == VK_RETURN) {
    CloseUp(true);
    return true;
  }
  if (Key == VK_ESCAPE || Key == VK_F4 || (Shift.Contains(ssAlt) && (Key == VK_UP || Key == VK_DOWN))) {
    CloseUp(false);
    return true;
  }
  // The shift state is left out, so a movement key just moves the current item.
  return MoveByKey(Key, TShiftState{});
}

void TPopupListBox::ControlMessage(TControlMessage& Message) {
  if (Message.Msg == CM_CANCELMODE) {
    // Set before CloseUp, whose handler may delete the list.
    Message.Result = 1;
    CloseUp(false);
    return;
  }
  TCustomListBox::ControlMessage(Message);
}

void TPopupListBox::Track(TPoint Screen, bool Release) {
  if (!FOpen) return;
  const TPoint p = ScreenToClient(Screen);
  const int32_t i = ItemAtPos(p, true);
  if (i >= 0 && i != ItemIndex()) SetItemIndex(i);
  // Letting go outside the items leaves the list open.
  if (Release && i >= 0) CloseUp(true);
}

void TPopupListBox::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  const int32_t i = ItemAtPos(TPoint{X, Y}, true);
  FPressInside = Button == mbLeft && i >= 0;
  if (FPressInside) {
    SetItemIndex(i);
    // Goes past TCustomListBox::MouseDown, so neither its selection nor its drag starts; the
    // choice is made in MouseUp.
    TControl::MouseDown(Button, Shift, X, Y);
    return;
  }
  TCustomListBox::MouseDown(Button, Shift, X, Y);
}

void TPopupListBox::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  const int32_t i = ItemAtPos(TPoint{X, Y}, true);
  // The current item follows the pointer. With the left button down it does so only if the press
  // began on an item, so dragging the bar doesn't change it.
  if (FOpen && i >= 0 && i != ItemIndex() && (FPressInside || !Shift.Contains(ssLeft))) SetItemIndex(i);
  // Without ssLeft the inherited method doesn't start its own drag selection as well.
  TCustomListBox::MouseMove(Shift - TShiftState{ssLeft}, X, Y);
}

void TPopupListBox::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TAliveToken alive(this);
  const bool inside = FPressInside;
  FPressInside = false;
  TCustomListBox::MouseUp(Button, Shift, X, Y);
  if (!alive) return;
  // Accepts only if both the press and the release were on an item, not necessarily the same one.
  if (Button == mbLeft && inside && ItemAtPos(TPoint{X, Y}, true) >= 0) CloseUp(true);
}

}  // namespace qel
