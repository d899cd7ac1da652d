// Popup menus and the context-menu request of controls.

#include "qel/platform/Menus.h"

#include <algorithm>
#include <deque>

#include "qel/platform/Exceptions.h"
#include "qel/platform/Forms.h"
#include "qel/platform/StdLook.h"
#include "qel/platform/detail/Controls.h"

namespace qel {

namespace {

// Keeps popup menus as trees of items, converts shortcuts to text and back, draws menu levels and
// runs an open menu until a choice is made. A context-menu request climbs from a control through
// its parents until a handler or a popup menu takes it. Popup then gets its choice from the front
// of the script queue kept here or, with the queue empty and a desktop host present, from
// TrackMenu, whose chain of TMenuWindow levels shares one TSession. The windows merely record the
// choice; Popup checks it, raises OnClose and then clicks the item.
std::deque<TPopupScript>& Scripts() {
  static std::deque<TPopupScript> scripts;
  return scripts;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Caption compared without '&' (the accelerator mark) and without ASCII case.
bool SameCaption(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  for (;;) {
    while (i < a.size() && a[i] == '&') ++i;
    while (j < b.size() && b[j] == '&') ++j;
    // Both sides must run out together, so "&Save" equals "save" but "Save" does not equal "Save
    // As". Marks are skipped before this test, so a trailing '&' makes no difference.
    if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
    if (Upper(a[i]) != Upper(b[j])) return false;
    ++i;
    ++j;
  }
}

struct KeyName {
  uint16_t Key;
  const char* Name;
};
constexpr KeyName kKeyNames[] = {
    {VK_BACK, "BkSp"},  {VK_TAB, "Tab"},     {VK_RETURN, "Enter"}, {VK_ESCAPE, "Esc"},  {VK_SPACE, "Space"},
    {VK_PRIOR, "PgUp"}, {VK_NEXT, "PgDn"},   {VK_END, "End"},      {VK_HOME, "Home"},   {VK_LEFT, "Left"},
    {VK_UP, "Up"},      {VK_RIGHT, "Right"}, {VK_DOWN, "Down"},    {VK_INSERT, "Ins"},  {VK_DELETE, "Del"},
    {VK_ADD, "Num +"},  {VK_SUBTRACT, "Num -"}, {VK_MULTIPLY, "Num *"}, {VK_DIVIDE, "Num /"},
};

// Digit and letter key codes equal their ASCII characters, so they convert directly; the function
// keys count up from VK_F1. An empty result means the key has no name, and both text conversions
// treat such a key as no shortcut.
std::string KeyText(uint16_t Key) {
  if ((Key >= '0' && Key <= '9') || (Key >= 'A' && Key <= 'Z')) return std::string(1, static_cast<char>(Key));
  if (Key >= VK_F1 && Key <= VK_F12) return "F" + std::to_string(Key - VK_F1 + 1);
  for (const KeyName& k : kKeyNames)
    if (k.Key == Key) return k.Name;
  return {};
}

// An item can be clicked if it is a leaf, not a separator, and enabled and visible along with its
// ancestors. The walk stops before the root, because the root has no parent, so the root's own
// flags play no part.
bool Clickable(const TMenuItem* Item) {
  if (!Item || Item->Count() > 0 || Item->IsLine()) return false;
  for (const TMenuItem* i = Item; i && i->Parent(); i = i->Parent())
    if (!i->Enabled() || !i->Visible()) return false;
  return true;
}

// Searches depth first, testing an item before its sub-items. If two items share a shortcut, the
// one met first in that order wins.
TMenuItem* FindShortCut(const TMenuItem& Root, TShortCut Value) {
  for (int32_t i = 0; i < Root.Count(); ++i) {
    TMenuItem* item = Root.Items(i);
    if (item->ShortCut() == Value) return item;
    if (TMenuItem* sub = FindShortCut(*item, Value)) return sub;
  }
  return nullptr;
}

}  // namespace

// ---- shortcuts -----------------------------------------------------------------------

TShortCut ShortCut(uint16_t Key, TShiftState Shift) {
  // The modifiers are OR-ed into the same value as the key, and ShortCutToText reads the key back
  // from the low 12 bits. A key using the top four bits would mix with them, so it gives scNone,
  // as does key 0.
  if (Key == 0 || (Key & 0xF000) != 0) return scNone;
  TShortCut s = Key;
  if (Shift.Contains(ssShift)) s |= scShift;
  if (Shift.Contains(ssCtrl)) s |= scCtrl;
  if (Shift.Contains(ssAlt)) s |= scAlt;
  return s;
}

std::string ShortCutToText(TShortCut Value) {
  const std::string key = KeyText(static_cast<uint16_t>(Value & 0x0FFF));
  // Modifiers without a nameable key give an empty text, not a dangling "Ctrl+".
  if (key.empty()) return {};
  std::string text;
  if (Value & scCtrl) text += "Ctrl+";
  if (Value & scShift) text += "Shift+";
  if (Value & scAlt) text += "Alt+";
  return text + key;
}

TShortCut TextToShortCut(std::string_view Text) {
  TShortCut mods = 0;
  // Strips prefixes until a whole pass finds none, so their order is free. For "Alt+Ctrl+S" the
  // first pass removes "Alt+", the second "Ctrl+", the third finds nothing, and "S" is left for
  // the key search.
  for (;;) {
    bool found = false;
    for (const auto& [name, bit] : {std::pair<std::string_view, TShortCut>{"Ctrl+", scCtrl},
                                    {"Shift+", scShift}, {"Alt+", scAlt}}) {
      // The text must be longer than the prefix, so a prefix is not stripped when nothing would
      // remain to name the key.
      if (Text.size() > name.size() && SameCaption(Text.substr(0, name.size()), name)) {
        mods |= bit;
        Text.remove_prefix(name.size());
        found = true;
      }
    }
    if (!found) break;
  }
  // Inverts KeyText by trying each key code from 1 to 255, so the two directions cannot drift
  // apart. Text that names no key gives scNone, even if modifiers were read.
  for (uint16_t key = 1; key < 256; ++key) {
    const std::string name = KeyText(key);
    if (!name.empty() && SameCaption(name, Text)) return static_cast<TShortCut>(key | mods);
  }
  return scNone;
}

// ---- TMenuItem ---------------------------------------------------------------------

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}

// Children go first, then the item unlinks itself, so deleting an item directly leaves no dangling
// pointer in its parent's list.
TMenuItem::~TMenuItem() {
  Clear();
  if (FParent) FParent->Remove(this);
}

void TMenuItem::SetChecked(bool Value) {
  FChecked = Value;
  // Checking a radio item clears the siblings that are radio items with the same group index.
  // Their fields are written directly, so no further SetChecked calls follow. Unchecking touches
  // no sibling, so a group may end up with nothing checked.
  if (!Value || !FRadioItem || !FParent) return;
  for (TMenuItem* sibling : FParent->FItems)
    if (sibling != this && sibling->FRadioItem && sibling->FGroupIndex == FGroupIndex) sibling->FChecked = false;
}

TBitmap& TMenuItem::Bitmap() {
  // The bitmap is created on first access, so even a caller that just wants to read it makes one.
  // That is why this method is not const.
  if (!FBitmap) FBitmap = std::make_unique<TBitmap>();
  return *FBitmap;
}

TMenuItem* TMenuItem::Items(int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FItems[static_cast<size_t>(Index)];
}

void TMenuItem::Add(TMenuItem* Item) { Insert(Count(), Item); }

void TMenuItem::Insert(int32_t Index, TMenuItem* Item) {
  if (!Item) return;
  // An item has at most one parent, so it must be removed from its old menu before it is inserted
  // again.
  if (Item->FParent || Item == this) throw EInvalidOperation("Menu item inserted twice");
  // Refuses an ancestor of this item as its child. Such a cycle would make the walks up to the
  // root and the recursive searches endless.
  for (const TMenuItem* p = FParent; p; p = p->FParent)
    if (p == Item) throw EInvalidOperation("Menu item inserted twice");
  // An index equal to Count() is allowed and appends. The checks all come before the list is
  // changed, so a throw leaves both items as they were.
  if (Index < 0 || Index > Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  FItems.insert(FItems.begin() + Index, Item);
  Item->FParent = this;
}

// Only unlinks the item; it is not deleted, and the caller must see to it. An item that is not a
// direct child is ignored.
void TMenuItem::Remove(TMenuItem* Item) {
  auto it = std::find(FItems.begin(), FItems.end(), Item);
  if (it == FItems.end()) return;
  FItems.erase(it);
  Item->FParent = nullptr;
}

// Items() throws on a bad index before anything changes. Removing first clears the item's parent
// pointer, so its destructor does not call back into this list.
void TMenuItem::Delete(int32_t Index) {
  TMenuItem* item = Items(Index);
  Remove(item);
  delete item;
}

void TMenuItem::Clear() {
  while (!FItems.empty()) Delete(Count() - 1);
}

int32_t TMenuItem::IndexOf(const TMenuItem* Item) const {
  auto it = std::find(FItems.begin(), FItems.end(), Item);
  return it == FItems.end() ? -1 : static_cast<int32_t>(it - FItems.begin());
}

TMenuItem* TMenuItem::Find(std::string_view ACaption) const {
  for (TMenuItem* item : FItems)
    if (SameCaption(item->FCaption, ACaption)) return item;
  return nullptr;
}

// TPopupMenu's constructor sets FMenu on its root item alone, so the menu is found by climbing to
// the root, and moving a subtree needs no updates.
TPopupMenu* TMenuItem::GetParentMenu() const {
  const TMenuItem* root = this;
  while (root->FParent) root = root->FParent;
  return root->FMenu;
}

void TMenuItem::Click() {
  if (!FEnabled) return;
  // The check mark changes before OnClick runs, so the handler sees the new state.
  if (FAutoCheck) SetChecked(!FChecked);
  if (OnClick) OnClick(this);
}

// ---- TPopupMenu -----------------------------------------------------------------

TPopupMenu::TPopupMenu(TComponent* AOwner) : TComponent(AOwner), FItems(std::make_unique<TMenuItem>(nullptr)) {
  FItems->FMenu = this;
}

TPopupMenu::~TPopupMenu() {
  // The controls hold plain pointers to this menu; clearing them here keeps them from using it
  // after it is gone.
  for (TControl* c : FUsers) c->FPopupMenu = nullptr;
}

TMenuItem* TPopupMenu::Popup(int32_t X, int32_t Y) {
  FPopupPoint = TPoint{X, Y};
  ++FPopupCount;
  // Raised before the choice is made, so a handler can still add, hide or disable items, and a
  // script or the drawn menu sees the result.
  if (OnPopup) OnPopup(this);
  TMenuItem* choice = nullptr;
  if (!Scripts().empty()) {
    // The script leaves the queue before it runs, so a popup opened from inside it takes the next
    // script, not the same one again. An empty script stands for a menu closed without a choice.
    TPopupScript script = std::move(Scripts().front());
    Scripts().pop_front();
    if (script) choice = script(*this);
  } else if (DesktopHost()) {
    // Tracking waits while the application goes on working, and this menu may be destroyed
    // meanwhile. The token tells, and in that case the method returns without touching a member or
    // raising OnClose.
    TAliveToken alive(this);
    choice = TrackMenu(X, Y);
    if (!alive) return nullptr;
  }
  // A script can return any item, so one from another menu, or one that cannot be clicked, counts
  // as no choice.
  if (choice && (choice->GetParentMenu() != this || !Clickable(choice))) choice = nullptr;
  if (OnClose) OnClose(this);
  if (choice) choice->Click();
  return choice;
}

TMenuItem* TPopupMenu::FindItemByShortCut(TShortCut Value) const {
  return Value == scNone ? nullptr : FindShortCut(*FItems, Value);
}

bool TPopupMenu::IsShortCut(uint16_t Key, TShiftState Shift) {
  // A key without a valid shortcut becomes scNone, which finds no item, and Clickable turns down
  // the null. Only the first item with the shortcut is considered, and false tells the caller that
  // the key was not used.
  TMenuItem* item = FindItemByShortCut(ShortCut(Key, Shift));
  if (!Clickable(item)) return false;
  item->Click();
  return true;
}

namespace {

// Where the entries of one menu level lie: the sizes PaintLevel draws with and
// the rows of the visible entries (by their index among the level's items).
struct TMenuLayout {
  int32_t Width = 80, Height = 8, RowH = 22, TextH = 0, CaptionW = 0, KeyW = 0;
  std::vector<std::pair<int32_t, TRect>> Rows;  // item index, its row
};

constexpr int32_t kLineH = 9, kGutter = 28, kPad = 12;

void MenuFont(TCanvas& C) {
  C.Font().SetName("Segoe UI");
  C.Font().SetSize(9);
}

std::string PlainCaption(const TMenuItem& Item) {
  std::string caption = Item.Caption();
  caption.erase(std::remove(caption.begin(), caption.end(), '&'), caption.end());
  return caption;
}

// Measures text on a 1 by 1 bitmap, because all it needs is a canvas with the menu font. Painting
// and hit testing both use the resulting rows, so they agree on where each entry lies.
TMenuLayout LayoutLevel(const TMenuItem& Level) {
  TBitmap measure;
  measure.SetSize(1, 1);
  TCanvas& m = measure.Canvas();
  MenuFont(m);
  TMenuLayout L;
  L.TextH = m.TextHeight("Ag");
  L.RowH = std::max(L.TextH + 8, 22);
  int32_t height = 4;
  bool subMenus = false;
  for (int32_t i = 0; i < Level.Count(); ++i) {
    const TMenuItem* item = Level.Items(i);
    if (!item->Visible()) continue;
    const int32_t h = item->IsLine() ? kLineH : L.RowH;
    // Rows start at y 2 and follow each other without gaps; two 22-pixel rows take 2 to 24 and 24
    // to 46 in a height of 48. The right edge stays 0 until the widest entry is known.
    L.Rows.emplace_back(i, TRect(2, height - 2, 0, height - 2 + h));
    height += h;
    if (item->IsLine()) continue;
    L.CaptionW = std::max(L.CaptionW, m.TextWidth(PlainCaption(*item)));
    L.KeyW = std::max(L.KeyW, m.TextWidth(ShortCutToText(item->ShortCut())));
    subMenus = subMenus || item->Count() > 0;
  }
  // With captions 60 wide, shortcuts 40 wide and no sub-menu this gives 28 + 60 + (36 + 40) + 4 =
  // 168. With no shortcuts the bracket shrinks to 12 and the width to 104.
  const int32_t width = kGutter + L.CaptionW + (L.KeyW > 0 ? 3 * kPad + L.KeyW : kPad) + (subMenus ? 16 : 0) + 4;
  L.Width = std::max(width, 80);
  L.Height = std::max(height, 8);
  for (auto& row : L.Rows) row.second.Right = L.Width - 2;
  return L;
}

// Draws the visible entries of Level as an open menu into Bitmap (sized to
// fit); Highlight is the index of the entry drawn selected (-1: none).
void PaintLevel(const TMenuItem& Level, TBitmap& Bitmap, int32_t Highlight) {
  const TMenuLayout L = LayoutLevel(Level);
  Bitmap.SetSize(L.Width, L.Height);
  TCanvas& c = Bitmap.Canvas();
  MenuFont(c);
  c.Brush().SetStyle(bsSolid);
  c.Brush().SetColor(clMenu);
  c.Pen().SetColor(clBtnShadow);
  c.Rectangle(0, 0, Bitmap.Width(), Bitmap.Height());
  for (const auto& [i, row] : L.Rows) {
    const TMenuItem* item = Level.Items(i);
    const int32_t y = row.Top;
    if (item->IsLine()) {
      c.Pen().SetColor(clBtnShadow);
      c.MoveTo(kGutter, y + kLineH / 2);
      c.LineTo(Bitmap.Width() - 4, y + kLineH / 2);
      continue;
    }
    // A disabled entry may hold the highlight index but is drawn without the highlight bar.
    const bool hot = i == Highlight && item->Enabled();
    if (hot) {
      c.Brush().SetColor(clHighlight);
      c.FillRect(TRect(2, y, Bitmap.Width() - 2, y + L.RowH));
    }
    const TColor ink = !item->Enabled() ? clGrayText : hot ? clHighlightText : clMenuText;
    if (item->HasBitmap()) {
      // Bitmap() is not const because it may create the bitmap; HasBitmap() is asked first. A
      // bitmap takes the place of the check mark, since both use the same gutter.
      TBitmap& bmp = const_cast<TMenuItem*>(item)->Bitmap();
      const int32_t w = std::min(bmp.Width(), 16), h = std::min(bmp.Height(), 16);
      c.StretchDraw(TRect(6, y + (L.RowH - h) / 2, 6 + w, y + (L.RowH - h) / 2 + h), bmp);
    } else if (item->Checked()) {
      c.Pen().SetColor(ink);
      c.Pen().SetWidth(2);
      const int32_t cy = y + L.RowH / 2;
      if (item->RadioItem()) {
        c.Brush().SetColor(ink);
        c.Ellipse(10, cy - 3, 17, cy + 4);
      } else {
        c.MoveTo(8, cy);
        c.LineTo(12, cy + 4);
        c.LineTo(19, cy - 4);
      }
      c.Pen().SetWidth(1);
    }
    // A clear brush keeps the text background from painting over the highlight bar. It is set back
    // to solid at the end of the row for the next fill.
    c.Brush().SetStyle(bsClear);
    c.Font().SetColor(ink);
    const int32_t ty = y + (L.RowH - L.TextH) / 2;
    c.TextOut(kGutter, ty, PlainCaption(*item));
    const std::string key = ShortCutToText(item->ShortCut());
    if (!key.empty()) c.TextOut(kGutter + L.CaptionW + 3 * kPad, ty, key);
    if (item->Count() > 0) {
      const int32_t ax = Bitmap.Width() - 14, ay = y + L.RowH / 2;
      const TPoint arrow[] = {{ax, ay - 4}, {ax + 4, ay}, {ax, ay + 4}};
      c.Brush().SetStyle(bsSolid);
      c.Brush().SetColor(ink);
      c.Pen().SetColor(ink);
      c.Polygon(arrow);
    }
    c.Brush().SetStyle(bsSolid);
  }
}

// An entry the pointer or the keys may rest on.
bool Selectable(const TMenuItem* Item) { return Item && Item->Visible() && !Item->IsLine(); }

// One open level of a menu the user works with on the desktop: a popup
// window of the control the menu belongs to (or of the level it opened
// from).  The pointer highlights, a release on an entry chooses it or opens
// its sub-menu; the keys move, open, close and choose; a press elsewhere
// closes the whole menu.
class TMenuWindow : public TCustomControl {
 public:
  // Shared by reference among the open levels, so a choice in the deepest one ends the single wait
  // in TrackMenu. Done with Chosen still null means the menu was dismissed.
  struct TSession {
    TMenuItem* Chosen = nullptr;
    bool Done = false;
  };

  TMenuWindow(TSession& Session, TMenuItem& Level, TControl* Owner, TMenuWindow* From)
      : TCustomControl(nullptr), FSession(Session), FLevel(Level), FFrom(From) {
    SetControlStyle(ControlStyle() + TControlStyle{csOpaque});
    SetVisible(false);  // the host makes the window when it shows
    FLayout = LayoutLevel(Level);
    SetPopupOwner(Owner);
    detail::State().MenuWindows.push_back(this);
  }
  ~TMenuWindow() override {
    CloseSub();
    auto& menus = detail::State().MenuWindows;
    menus.erase(std::remove(menus.begin(), menus.end(), this), menus.end());
  }

  // Places the level with its top-left corner at the screen point, kept on the screen.
  void ShowAt(int32_t X, int32_t Y, int32_t AltRight = INT32_MIN) {
    const int32_t sw = Screen().Width(), sh = Screen().Height();
    // A sub-menu that would cross the right edge flips to the other side of its parent, ending at
    // AltRight; a root menu is pushed left. On a screen 1000 wide, a level 120 wide asked for at
    // 950 goes to 880, or to 582 if AltRight is 702.
    if (X + FLayout.Width > sw) X = AltRight != INT32_MIN ? AltRight - FLayout.Width : sw - FLayout.Width;
    if (Y + FLayout.Height > sh) Y = sh - FLayout.Height;
    // Clamping to 0 comes last, so a level larger than the screen still shows its top-left corner.
    SetBounds(std::max(0, X), std::max(0, Y), FLayout.Width, FLayout.Height);
    Show();
    detail::State().KeyGrab = this;
  }

  void Paint() override {
    TCustomControl::Paint();
    TBitmap b;
    PaintLevel(FLevel, b, FHot);
    Canvas().Draw(0, 0, b);
  }

  // Claims the arrows, Tab and the other keys for this window, so that they are not used for
  // dialog navigation.
  uint32_t WMGetDlgCode() override { return DLGC_WANTALLKEYS | DLGC_WANTARROWS | DLGC_WANTTAB | DLGC_WANTCHARS; }

  void ControlMessage(TControlMessage& Message) override {
    if (Message.Msg == CM_CANCELMODE) FSession.Done = true;
    TCustomControl::ControlMessage(Message);
  }

 protected:
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override {
    TCustomControl::MouseMove(Shift, X, Y);
    const int32_t i = ItemAt(Y);
    // Off the entries or over a separator the highlight and any open sub-menu stay. Moving within
    // the same entry does nothing, so its sub-menu is not rebuilt.
    if (i < 0 || i == FHot) return;
    SetHot(i);
    if (FLevel.Items(i)->Count() > 0 && FLevel.Items(i)->Enabled())
      OpenSub(false);
    else
      CloseSub();
  }
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override {
    TCustomControl::MouseUp(Button, Shift, X, Y);
    // ItemAt looks only at Y, so a release beside the menu must be turned away here or it would
    // choose the entry at that height.
    if (!ClientRect().Contains(TPoint{X, Y})) return;
    Choose(ItemAt(Y));
  }
  void KeyDown(uint16_t& Key, TShiftState Shift) override {
    TCustomControl::KeyDown(Key, Shift);
    switch (Key) {
      case VK_UP: Move(-1); break;
      case VK_DOWN: Move(+1); break;
      // Puts the highlight just outside the list, so that Move lands on the first entry that can
      // be selected; End does the same from the other side.
      case VK_HOME: FHot = -1, Move(+1); break;
      case VK_END: FHot = FLevel.Count(), Move(-1); break;
      case VK_RIGHT:
        if (FHot >= 0 && FLevel.Items(FHot)->Count() > 0) OpenSub(true);
        break;
      case VK_LEFT:
      case VK_ESCAPE:
        // In a sub-menu this closes just the one level. The parent's CloseSub deletes this very
        // window, so the code that follows may set Key but must not touch a member.
        if (FFrom)
          FFrom->CloseSub();
        else
          FSession.Done = true;
        break;
      case VK_RETURN:
      case VK_SPACE: Choose(FHot); break;
      default: return;
    }
    Key = 0;
  }
  void KeyPress(char& Key) override {
    TCustomControl::KeyPress(Key);
    // A letter chooses the entry whose accelerator it is, else the next entry it begins.
    const char k = Upper(Key);
    if (k <= ' ') return;
    for (int32_t i = 0; i < FLevel.Count(); ++i)
      if (Selectable(FLevel.Items(i)) && Upper(look::AcceleratorOf(FLevel.Items(i)->Caption())) == k) {
        SetHot(i);
        Choose(i);
        return;
      }
    // The first-letter search starts after the highlighted entry and wraps round, so repeated
    // presses step through the matches. With four entries and entry 1 highlighted it tries 2, 3, 0
    // and 1. It only highlights, even if there is a single match.
    for (int32_t n = 1; n <= FLevel.Count(); ++n) {
      const int32_t i = (std::max(FHot, 0) + n) % FLevel.Count();
      const std::string caption = PlainCaption(*FLevel.Items(i));
      if (Selectable(FLevel.Items(i)) && !caption.empty() && Upper(caption[0]) == k) {
        SetHot(i);
        return;
      }
    }
  }

 private:
  int32_t ItemAt(int32_t Y) const {
    for (const auto& [i, row] : FLayout.Rows)
      if (Y >= row.Top && Y < row.Bottom && Selectable(FLevel.Items(i))) return i;
    return -1;
  }
  void SetHot(int32_t Index) {
    if (FHot == Index) return;
    FHot = Index;
    Invalidate();
  }
  void Move(int32_t Step) {
    const int32_t n = FLevel.Count();
    if (n == 0) return;
    int32_t i = FHot;
    for (int32_t k = 0; k < n; ++k) {
      // The double remainder wraps both ways, as % may give a negative result in C++: from 0 with
      // step -1 among 5 entries, (-1 % 5 + 5) % 5 is 4. Trying at most n entries ends the loop
      // when none can be selected.
      i = ((i + Step) % n + n) % n;
      if (Selectable(FLevel.Items(i))) {
        SetHot(i);
        CloseSub();
        return;
      }
    }
  }
  // An entry with children opens its sub-menu and is never itself the choice. For a leaf this only
  // fills the session; the click comes from Popup, after the windows are gone.
  void Choose(int32_t Index) {
    if (Index < 0) return;
    TMenuItem* item = FLevel.Items(Index);
    if (item->Count() > 0) {
      if (item->Enabled()) OpenSub(true);
      return;
    }
    // Disabled entries take the click without closing the menu.
    if (!Clickable(item)) return;
    FSession.Chosen = item;
    FSession.Done = true;
  }
  // Opens the sub-menu of the highlighted entry, so SetHot must come first. Keyboard tells whether
  // the keys move into the new level or stay here, as they do when the pointer merely passes over.
  void OpenSub(bool Keyboard) {
    if (FHot < 0) return;
    TMenuItem& level = *FLevel.Items(FHot);
    if (FSub && &FSub->FLevel == &level) {
      if (Keyboard) FSub->Focus();
      return;
    }
    CloseSub();
    if (level.Count() == 0) return;
    FSub = new TMenuWindow(FSession, level, this, this);
    for (const auto& [i, row] : FLayout.Rows)
      if (i == FHot) {
        // Two pixels up makes the child's first row, which starts at y 2, line up with this row;
        // two pixels left makes the windows overlap slightly.
        const TPoint at = ClientToScreen(TPoint{Width() - 2, row.Top - 2});
        FSub->ShowAt(at.X, at.Y, Left() + 2);
      }
    if (Keyboard) FSub->Focus();
    else detail::State().KeyGrab = this;
  }
  void CloseSub() {
    if (!FSub) return;
    TMenuWindow* sub = FSub;
    // Deleting the sub-menu closes its own sub-menus first, and that can point KeyGrab at the
    // window being deleted. The grab must therefore be set after the delete.
    FSub = nullptr;
    delete sub;
    detail::State().KeyGrab = this;
  }
  // The keys go to this level, its first entry highlighted.
  void Focus() {
    detail::State().KeyGrab = this;
    if (FHot < 0) Move(+1);
  }

  TSession& FSession;
  TMenuItem& FLevel;
  TMenuWindow* FFrom;
  TMenuWindow* FSub = nullptr;
  TMenuLayout FLayout;
  int32_t FHot = -1;
};

}  // namespace

void TPopupMenu::PaintTo(TBitmap& Bitmap, int32_t Highlight) const { PaintLevel(*FItems, Bitmap, Highlight); }

TMenuItem* TPopupMenu::TrackMenu(int32_t X, int32_t Y) {
  // The menu belongs to the control it popped up for, else to the active form.
  TControl* owner = FPopupComponent;
  if (!owner) owner = Screen().ActiveForm();
  if (!owner) return nullptr;
  TMenuWindow::TSession session;
  TAliveToken alive(this);
  auto& grab = detail::State().KeyGrab;
  TWinControl* const savedGrab = grab;
  // The menu takes the pointer: a control holding it from the press that
  // opened the menu ends what the press began.
  detail::TakeMouse();
  // Ending the press can run handlers that destroy this menu, so its items are not used before
  // this check.
  if (!alive) return nullptr;
  {
    TMenuWindow root(session, *FItems, owner, nullptr);
    root.ShowAt(X, Y);
    Application().WaitUntil(owner, [&] { return session.Done || !alive; });
    root.Hide();
  }
  // Restored only after the root window is destroyed, because showing and closing levels changes
  // the grab, down to the root's destructor.
  grab = savedGrab;
  return alive ? session.Chosen : nullptr;
}

// ---- scripts ---------------------------------------------------------------------

void QueuePopupScript(TPopupScript Script) { Scripts().push_back(std::move(Script)); }

// The path is copied into the script and resolved when the menu pops up, after OnPopup, so it sees
// the items as they are then. For "File|Open", Find gets "File", then "Open" among its children. A
// part that is not found yields null, hence no choice.
void QueuePopupChoice(std::string_view CaptionPath) {
  QueuePopupScript([path = std::string(CaptionPath)](TPopupMenu& Menu) -> TMenuItem* {
    const TMenuItem* level = &Menu.Items();
    TMenuItem* item = nullptr;
    std::string_view rest = path;
    while (level) {
      const size_t bar = rest.find('|');
      item = level->Find(rest.substr(0, bar));
      if (!item || bar == std::string_view::npos) break;
      rest.remove_prefix(bar + 1);
      level = item;
    }
    return item;
  });
}

int32_t PendingPopupScripts() { return static_cast<int32_t>(Scripts().size()); }

void ClearPopupScripts() { Scripts().clear(); }

// ---- the control's side ------------------------------------------------------------

void TControl::SetPopupMenu(TPopupMenu* Value) {
  // Returning early keeps a control from being listed twice. FUsers must match the controls'
  // pointers, since the menu's destructor clears exactly those listed.
  if (Value == FPopupMenu) return;
  if (FPopupMenu) {
    auto& users = FPopupMenu->FUsers;
    users.erase(std::remove(users.begin(), users.end(), this), users.end());
  }
  FPopupMenu = Value;
  if (Value) Value->FUsers.push_back(this);
}

void TControl::DoContextPopup(TPoint MousePos, bool& Handled) {
  if (OnContextPopup) OnContextPopup(this, MousePos, Handled);
}

void TControl::WMContextMenu(TPoint MousePos) {
  bool handled = false;
  DoContextPopup(MousePos, handled);
  if (handled) return;
  // The position (-1, -1) marks a request from the keyboard. The menu then opens at the control's
  // top-left corner.
  const bool fromKey = MousePos.X == -1 && MousePos.Y == -1;
  if (FPopupMenu) {
    // A menu without AutoPopup ends the request here; the parents are not asked.
    if (!FPopupMenu->AutoPopup()) return;
    const TPoint screen = ClientToScreen(fromKey ? TPoint{0, 0} : MousePos);
    // Set before Popup, because TrackMenu reads it to find the owner of the menu window.
    FPopupMenu->SetPopupComponent(this);
    FPopupMenu->Popup(screen.X, screen.Y);
    return;
  }
  if (FParent)
    FParent->WMContextMenu(fromKey ? MousePos : FParent->ScreenToClient(ClientToScreen(MousePos)));
}

}  // namespace qel
