// Popup menus: TMenuItem (caption, shortcut, checked, enabled, visible, an
// item bitmap, sub-menus) and TPopupMenu, which a control names as its
// PopupMenu (Controls.h).  A right click (after the release) or the context
// key (VK_APPS, or Shift+F10) on a control first offers the point to the
// control's OnContextPopup; unless that handles it, the control's menu pops up
// (AutoPopup), or, without a menu, the parent gets the same offer.  A key down
// that matches the shortcut of an enabled, visible item of a menu named by
// the focused control or one of its parents clicks that item and goes no
// further.
//
// Popup fires OnPopup (handlers may still change the items), then runs the
// next queued popup script (QueuePopupScript), which looks at the menu and
// returns the item to choose, or nullptr to dismiss it.  With no script
// queued, on the desktop the menu opens as a popup window of the control it
// popped up for (or of the active form) and Popup waits, running the
// application's messages, until the user chooses: the pointer highlights
// entries and opens sub-menus, a release on an entry chooses it, the arrow
// keys, Enter, Escape and the entries' accelerators work as usual; a press
// elsewhere dismisses the menu, and so do the control's form closing, the
// control's deletion and the application's end (Application().WaitUntil).
// On the headless host the menu is dismissed at once.  A chosen item is clicked only when it and every item
// above it are enabled and visible and it opens no sub-menu.  PaintTo draws
// the menu as it would look, for pictures and tests.
//
// Units: pixels; Popup takes screen coordinates.
// Failures: EListError for item indices out of range; EInvalidOperation
// "Menu item inserted twice" when an item that has a parent is added again.
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: the user-interface thread only; the script queue is process-wide
// and unlocked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qel/platform/Classes.h"
#include "qel/platform/Controls.h"
#include "qel/platform/Graphics.h"

namespace qel {

class TPopupMenu;

// A shortcut: a virtual-key code with the modifier bits below.
using TShortCut = uint16_t;
constexpr TShortCut scShift = 0x2000;
constexpr TShortCut scCtrl = 0x4000;
constexpr TShortCut scAlt = 0x8000;
constexpr TShortCut scNone = 0;

TShortCut ShortCut(uint16_t Key, TShiftState Shift);
// "Ctrl+Shift+Z", "Del", "F5"; empty for scNone or a key without a name.
std::string ShortCutToText(TShortCut Value);
// The inverse of ShortCutToText, ignoring ASCII case; scNone when the text
// names no shortcut.
TShortCut TextToShortCut(std::string_view Text);

class TMenuItem : public TComponent {
 public:
  explicit TMenuItem(TComponent* AOwner);
  // Frees the sub-items and leaves the parent item.
  ~TMenuItem() override;

  // "-" makes the item a separator line.
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& Value) { FCaption = Value; }
  bool IsLine() const { return FCaption == "-"; }
  bool Checked() const { return FChecked; }
  // Checking a radio item unchecks the radio items of its group among its
  // siblings.
  void SetChecked(bool Value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value) { FEnabled = Value; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value) { FVisible = Value; }
  // A click toggles Checked before OnClick.
  bool AutoCheck() const { return FAutoCheck; }
  void SetAutoCheck(bool Value) { FAutoCheck = Value; }
  bool RadioItem() const { return FRadioItem; }
  void SetRadioItem(bool Value) { FRadioItem = Value; }
  uint8_t GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(uint8_t Value) { FGroupIndex = Value; }
  TShortCut ShortCut() const { return FShortCut; }
  void SetShortCut(TShortCut Value) { FShortCut = Value; }
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& Value) { FHint = Value; }
  // The picture beside the caption (drawn at most 16 x 16); created on first use.
  TBitmap& Bitmap();
  bool HasBitmap() const { return FBitmap && !FBitmap->Empty(); }

  // -- sub-items --
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TMenuItem* Items(int32_t Index) const;
  TMenuItem* Parent() const { return FParent; }
  // The item takes part in this item's life: deleting this item deletes it.
  void Add(TMenuItem* Item);
  void Insert(int32_t Index, TMenuItem* Item);
  // Takes the item out (it is not deleted).
  void Remove(TMenuItem* Item);
  // Takes the item out and deletes it.
  void Delete(int32_t Index);
  void Clear();
  int32_t IndexOf(const TMenuItem* Item) const;
  // The direct sub-item of that caption (ASCII case ignored, '&' skipped); nullptr: none.
  TMenuItem* Find(std::string_view ACaption) const;
  // The popup menu the item lies in (nullptr: none).
  TPopupMenu* GetParentMenu() const;

  // AutoCheck, radio group, then OnClick; nothing when not Enabled.
  virtual void Click();
  TNotifyEvent OnClick;

 private:
  friend class TPopupMenu;
  std::string FCaption;
  std::string FHint;
  bool FChecked = false;
  bool FEnabled = true;
  bool FVisible = true;
  bool FAutoCheck = false;
  bool FRadioItem = false;
  uint8_t FGroupIndex = 0;
  TShortCut FShortCut = scNone;
  std::unique_ptr<TBitmap> FBitmap;
  TMenuItem* FParent = nullptr;
  TPopupMenu* FMenu = nullptr;  // set on the root item only
  std::vector<TMenuItem*> FItems;
};

class TPopupMenu : public TComponent {
 public:
  explicit TPopupMenu(TComponent* AOwner);
  // Controls that name the menu forget it.
  ~TPopupMenu() override;

  // The root item: its sub-items are the menu's entries.
  TMenuItem& Items() { return *FItems; }
  const TMenuItem& Items() const { return *FItems; }
  // Whether a right click or the context key pops the menu up (default true).
  bool AutoPopup() const { return FAutoPopup; }
  void SetAutoPopup(bool Value) { FAutoPopup = Value; }
  // The control the menu last popped up for (nullptr after Popup by a program).
  TControl* PopupComponent() const { return FPopupComponent; }
  void SetPopupComponent(TControl* Value) { FPopupComponent = Value; }
  // Where the menu last popped up (screen coordinates), and how often.
  TPoint PopupPoint() const { return FPopupPoint; }
  int32_t PopupCount() const { return FPopupCount; }

  // OnPopup, the queued script's choice, OnClose; returns the item clicked
  // (nullptr: dismissed, or the choice could not be clicked).
  virtual TMenuItem* Popup(int32_t X, int32_t Y);
  // Clicks the enabled, visible item (at any depth) whose shortcut matches;
  // true when there was one.
  bool IsShortCut(uint16_t Key, TShiftState Shift);
  // The item (at any depth) with that shortcut; nullptr: none.
  TMenuItem* FindItemByShortCut(TShortCut Value) const;

  // Draws the visible entries as an open menu into Bitmap (sized to fit);
  // Highlight is the index of the entry drawn selected (-1: none).
  void PaintTo(TBitmap& Bitmap, int32_t Highlight = -1) const;

  TNotifyEvent OnPopup;
  TNotifyEvent OnClose;

 private:
  friend class TControl;
  // The desktop's menu: shows it and waits for the user's choice.
  TMenuItem* TrackMenu(int32_t X, int32_t Y);
  std::unique_ptr<TMenuItem> FItems;
  bool FAutoPopup = true;
  TControl* FPopupComponent = nullptr;
  TPoint FPopupPoint{0, 0};
  int32_t FPopupCount = 0;
  std::vector<TControl*> FUsers;  // controls whose PopupMenu is this menu
};

// The scripts that stand in for the user of the next popped-up menus, in order.
using TPopupScript = std::function<TMenuItem*(TPopupMenu& Menu)>;
void QueuePopupScript(TPopupScript Script);
// A script choosing the entry at a caption path ("Zoom|Reset": the entry
// "Reset" of the sub-menu "Zoom"); an unknown path dismisses the menu.
void QueuePopupChoice(std::string_view CaptionPath);
int32_t PendingPopupScripts();
void ClearPopupScripts();

}  // namespace qel
