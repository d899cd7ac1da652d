// Popup menus and the context-menu request of controls.

#include "qel/platform/Menus.h"

#include <algorithm>
#include <deque>

#include "qel/platform/Exceptions.h"

namespace qel {

namespace {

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

std::string KeyText(uint16_t Key) {
  if ((Key >= '0' && Key <= '9') || (Key >= 'A' && Key <= 'Z')) return std::string(1, static_cast<char>(Key));
  if (Key >= VK_F1 && Key <= VK_F12) return "F" + std::to_string(Key - VK_F1 + 1);
  for (const KeyName& k : kKeyNames)
    if (k.Key == Key) return k.Name;
  return {};
}

bool Clickable(const TMenuItem* Item) {
  if (!Item || Item->Count() > 0 || Item->IsLine()) return false;
  for (const TMenuItem* i = Item; i && i->Parent(); i = i->Parent())
    if (!i->Enabled() || !i->Visible()) return false;
  return true;
}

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
  if (Key == 0 || (Key & 0xF000) != 0) return scNone;
  TShortCut s = Key;
  if (Shift.Contains(ssShift)) s |= scShift;
  if (Shift.Contains(ssCtrl)) s |= scCtrl;
  if (Shift.Contains(ssAlt)) s |= scAlt;
  return s;
}

std::string ShortCutToText(TShortCut Value) {
  const std::string key = KeyText(static_cast<uint16_t>(Value & 0x0FFF));
  if (key.empty()) return {};
  std::string text;
  if (Value & scCtrl) text += "Ctrl+";
  if (Value & scShift) text += "Shift+";
  if (Value & scAlt) text += "Alt+";
  return text + key;
}

TShortCut TextToShortCut(std::string_view Text) {
  TShortCut mods = 0;
  for (;;) {
    bool found = false;
    for (const auto& [name, bit] : {std::pair<std::string_view, TShortCut>{"Ctrl+", scCtrl},
                                    {"Shift+", scShift}, {"Alt+", scAlt}}) {
      if (Text.size() > name.size() && SameCaption(Text.substr(0, name.size()), name)) {
        mods |= bit;
        Text.remove_prefix(name.size());
        found = true;
      }
    }
    if (!found) break;
  }
  for (uint16_t key = 1; key < 256; ++key) {
    const std::string name = KeyText(key);
    if (!name.empty() && SameCaption(name, Text)) return static_cast<TShortCut>(key | mods);
  }
  return scNone;
}

// ---- TMenuItem ---------------------------------------------------------------------

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}

TMenuItem::~TMenuItem() {
  Clear();
  if (FParent) FParent->Remove(this);
}

void TMenuItem::SetChecked(bool Value) {
  FChecked = Value;
  if (!Value || !FRadioItem || !FParent) return;
  for (TMenuItem* sibling : FParent->FItems)
    if (sibling != this && sibling->FRadioItem && sibling->FGroupIndex == FGroupIndex) sibling->FChecked = false;
}

TBitmap& TMenuItem::Bitmap() {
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
  if (Item->FParent || Item == this) throw EInvalidOperation("Menu item inserted twice");
  for (const TMenuItem* p = FParent; p; p = p->FParent)
    if (p == Item) throw EInvalidOperation("Menu item inserted twice");
  if (Index < 0 || Index > Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  FItems.insert(FItems.begin() + Index, Item);
  Item->FParent = this;
}

void TMenuItem::Remove(TMenuItem* Item) {
  auto it = std::find(FItems.begin(), FItems.end(), Item);
  if (it == FItems.end()) return;
  FItems.erase(it);
  Item->FParent = nullptr;
}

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

TPopupMenu* TMenuItem::GetParentMenu() const {
  const TMenuItem* root = this;
  while (root->FParent) root = root->FParent;
  return root->FMenu;
}

void TMenuItem::Click() {
  if (!FEnabled) return;
  if (FAutoCheck) SetChecked(!FChecked);
  if (OnClick) OnClick(this);
}

// ---- TPopupMenu -----------------------------------------------------------------

TPopupMenu::TPopupMenu(TComponent* AOwner) : TComponent(AOwner), FItems(std::make_unique<TMenuItem>(nullptr)) {
  FItems->FMenu = this;
}

TPopupMenu::~TPopupMenu() {
  for (TControl* c : FUsers) c->FPopupMenu = nullptr;
}

TMenuItem* TPopupMenu::Popup(int32_t X, int32_t Y) {
  FPopupPoint = TPoint{X, Y};
  ++FPopupCount;
  if (OnPopup) OnPopup(this);
  TMenuItem* choice = nullptr;
  if (!Scripts().empty()) {
    TPopupScript script = std::move(Scripts().front());
    Scripts().pop_front();
    if (script) choice = script(*this);
  }
  if (choice && (choice->GetParentMenu() != this || !Clickable(choice))) choice = nullptr;
  if (OnClose) OnClose(this);
  if (choice) choice->Click();
  return choice;
}

TMenuItem* TPopupMenu::FindItemByShortCut(TShortCut Value) const {
  return Value == scNone ? nullptr : FindShortCut(*FItems, Value);
}

bool TPopupMenu::IsShortCut(uint16_t Key, TShiftState Shift) {
  TMenuItem* item = FindItemByShortCut(ShortCut(Key, Shift));
  if (!Clickable(item)) return false;
  item->Click();
  return true;
}

void TPopupMenu::PaintTo(TBitmap& Bitmap, int32_t Highlight) const {
  TBitmap measure;
  measure.SetSize(1, 1);
  TCanvas& m = measure.Canvas();
  m.Font().SetName("Segoe UI");
  m.Font().SetSize(9);
  const int32_t textH = m.TextHeight("Ag");
  const int32_t rowH = std::max(textH + 8, 22);
  constexpr int32_t lineH = 9, gutter = 28, pad = 12;
  int32_t captionW = 0, keyW = 0, height = 4;
  bool subMenus = false;
  for (const TMenuItem* item : FItems->FItems) {
    if (!item->Visible()) continue;
    height += item->IsLine() ? lineH : rowH;
    if (item->IsLine()) continue;
    std::string caption = item->Caption();
    caption.erase(std::remove(caption.begin(), caption.end(), '&'), caption.end());
    captionW = std::max(captionW, m.TextWidth(caption));
    keyW = std::max(keyW, m.TextWidth(ShortCutToText(item->ShortCut())));
    subMenus = subMenus || item->Count() > 0;
  }
  const int32_t width = gutter + captionW + (keyW > 0 ? 3 * pad + keyW : pad) + (subMenus ? 16 : 0) + 4;
  Bitmap.SetSize(std::max(width, 80), std::max(height, 8));
  TCanvas& c = Bitmap.Canvas();
  c.Font().Assign(&m.Font());
  c.Brush().SetStyle(bsSolid);
  c.Brush().SetColor(clMenu);
  c.Pen().SetColor(clBtnShadow);
  c.Rectangle(0, 0, Bitmap.Width(), Bitmap.Height());
  int32_t y = 2, index = 0;
  for (const TMenuItem* item : FItems->FItems) {
    const int32_t i = index++;
    if (!item->Visible()) continue;
    if (item->IsLine()) {
      c.Pen().SetColor(clBtnShadow);
      c.MoveTo(gutter, y + lineH / 2);
      c.LineTo(Bitmap.Width() - 4, y + lineH / 2);
      y += lineH;
      continue;
    }
    const bool hot = i == Highlight && item->Enabled();
    if (hot) {
      c.Brush().SetColor(clHighlight);
      c.FillRect(TRect(2, y, Bitmap.Width() - 2, y + rowH));
    }
    const TColor ink = !item->Enabled() ? clGrayText : hot ? clHighlightText : clMenuText;
    if (item->HasBitmap()) {
      TBitmap& bmp = *item->FBitmap;
      const int32_t w = std::min(bmp.Width(), 16), h = std::min(bmp.Height(), 16);
      c.StretchDraw(TRect(6, y + (rowH - h) / 2, 6 + w, y + (rowH - h) / 2 + h), bmp);
    } else if (item->Checked()) {
      c.Pen().SetColor(ink);
      c.Pen().SetWidth(2);
      const int32_t cy = y + rowH / 2;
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
    c.Brush().SetStyle(bsClear);
    c.Font().SetColor(ink);
    std::string caption = item->Caption();
    caption.erase(std::remove(caption.begin(), caption.end(), '&'), caption.end());
    const int32_t ty = y + (rowH - textH) / 2;
    c.TextOut(gutter, ty, caption);
    const std::string key = ShortCutToText(item->ShortCut());
    if (!key.empty()) c.TextOut(gutter + captionW + 3 * pad, ty, key);
    if (item->Count() > 0) {
      const int32_t ax = Bitmap.Width() - 14, ay = y + rowH / 2;
      const TPoint arrow[] = {{ax, ay - 4}, {ax + 4, ay}, {ax, ay + 4}};
      c.Brush().SetStyle(bsSolid);
      c.Brush().SetColor(ink);
      c.Pen().SetColor(ink);
      c.Polygon(arrow);
    }
    c.Brush().SetStyle(bsSolid);
    y += rowH;
  }
}

// ---- scripts ---------------------------------------------------------------------

void QueuePopupScript(TPopupScript Script) { Scripts().push_back(std::move(Script)); }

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
  const bool fromKey = MousePos.X == -1 && MousePos.Y == -1;
  if (FPopupMenu) {
    if (!FPopupMenu->AutoPopup()) return;
    const TPoint screen = ClientToScreen(fromKey ? TPoint{0, 0} : MousePos);
    FPopupMenu->SetPopupComponent(this);
    FPopupMenu->Popup(screen.X, screen.Y);
    return;
  }
  if (FParent)
    FParent->WMContextMenu(fromKey ? MousePos : FParent->ScreenToClient(ClientToScreen(MousePos)));
}

}  // namespace qel
