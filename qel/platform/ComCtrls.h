// Common controls: the tree view (TTreeView with its nodes) and the date and
// time picker (TDateTimePicker with a drop-down month calendar).
//
// Tree view
// - Nodes form a forest; TTreeNodes (Items()) makes them and keeps them in
//   their order.  Deleting a node deletes its children; the tree deletes all.
//   Item(i) of TTreeNodes counts in the tree's index order (a node, then its
//   children, depth first) and walks on from the last node asked for, so a
//   loop over all nodes takes linear time; Count is kept as nodes come and go.
// - A node shows when every parent is expanded.  HasChildren gives a node an
//   expand button before it has children: the folder tree adds them in
//   OnExpanding.  An expansion that leaves the node without children clears
//   HasChildren (the button goes).
// - Events: OnExpanding/OnCollapsing may refuse (AllowExpansion false);
//   OnExpanded/OnCollapsed follow.  OnChanging may refuse a new selection;
//   OnChange follows it.  Selecting a node expands its parents.  Collapsing
//   a node that holds the selection selects the node; deleting the selected
//   node selects its next sibling, else the previous one, else its parent.
//   OnDeletion fires for every deleted node (children first).
// - Keyboard: Up/Down, Home/End, PageUp/PageDown move the selection; Left
//   collapses or goes to the parent, Right expands or goes to the first
//   child; numeric + and - expand and collapse, * expands all below; a typed
//   character selects the next node whose text begins with it.  Mouse: a
//   press selects (a press on a button toggles), a double click toggles, the
//   wheel scrolls three rows; a vertical scroll bar appears when the rows
//   need it.
// - Painting draws only the rows that show.  Node texts are not edited in
//   place (ReadOnly is stored only); images (ImageIndex) are stored, not drawn.
// - Frame: the one a panel draws (TBevelFrame of ExtCtrls), from the outside
//   in BevelKind's edge, with BorderStyle bsSingle the field's one-pixel
//   border (in the focus colour while focused), the outer bevel, BorderWidth
//   pixels of Color, the inner bevel; the rows and the scroll bar take what
//   is left.  HotTrack underlines the node under the pointer in clHotLight
//   (the selection's text colour while it is highlighted), following every
//   move of the pointer and gone when it leaves.
//
// Date and time picker
// - Kind dtkDate shows DateTime's date through Format (empty: the short date
//   format of FormatSettings), with a drop-down button; dtkTime shows its
//   time (empty Format: the long time format) with an up-down pair.  The text
//   is FormatDateTime's; each day, month, year, hour, minute, second and
//   am/pm part of the pattern is a field.
// - Keys: Left/Right move between the fields, Up/Down step the field under
//   the caret (wrapping within its range, the day within its month), digits
//   type it (the caret moves on once no further digit fits; a year holds what
//   its digits read at every digit, one or two of them in the century
//   window), Home/End go to the first and last field; for dtkDate Alt+Down or
//   F4 drop the calendar down.  Other characters move on to the next field,
//   except letters (a and p choose in an am/pm field), and digits in a field
//   of names, which are refused with a beep.  Every value is kept within
//   MinDate..MaxDate (0: no limit).
// - The drop-down calendar is a popup (Controls.h): a month with arrows to
//   the neighbouring months and six rows of days from Monday; a click on a
//   day picks it and closes the calendar; while it is open the arrows move
//   the day, PageUp/PageDown the month, Enter picks, Escape closes (their
//   key presses end there: OnKeyPress does not see them).
//   OnDropDown fires when it opens, OnCloseUp when it closes, OnChange after
//   every change of DateTime by the user.
//
// Units: pixels; TDateTime values (days since 1899-12-30).
// Failures: EListError "List index out of bounds (<i>)" for node indices out
// of range; bad sizes, counts and dates are clamped.
// Owners: every constructor's AOwner may be nullptr (an owner deletes what it
// owns, an object without one is the caller's to delete), except the tree's
// nodes and node list and the picker's calendar, which their tree view and
// date picker make and own.
// Threads: the user-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qel/platform/Controls.h"
#include "qel/platform/ExtCtrls.h"
#include "qel/platform/StdCtrls.h"
#include "qel/platform/StdLook.h"
#include "qel/platform/SysUtils.h"

namespace qel {

class TCustomTreeView;
class TTreeNodes;

// ---- tree nodes ---------------------------------------------------------------------

class TTreeNode : public TPersistent {
 public:
  ~TTreeNode() override;
  TTreeNode(const TTreeNode&) = delete;
  TTreeNode& operator=(const TTreeNode&) = delete;

  const std::string& Text() const { return FText; }
  void SetText(const std::string& Value);
  void* Data() const { return FData; }
  void SetData(void* Value) { FData = Value; }
  int32_t ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int32_t Value) { FImageIndex = Value; }
  // Children exist, or the node says it has some.
  bool HasChildren() const { return FHasChildren || !FItems.empty(); }
  void SetHasChildren(bool Value);

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TTreeNode* Item(int32_t Index) const;
  // nullptr for a top-level node.
  TTreeNode* Parent() const;
  // Position among its siblings.
  int32_t Index() const;
  // 0 for a top-level node.
  int32_t Level() const;
  // Position in the tree's index order (linear time).
  int32_t AbsoluteIndex() const;
  TTreeNodes* Owner() const { return FOwner; }
  TCustomTreeView* TreeView() const;

  TTreeNode* GetFirstChild() const { return FItems.empty() ? nullptr : FItems.front(); }
  TTreeNode* GetLastChild() const { return FItems.empty() ? nullptr : FItems.back(); }
  TTreeNode* GetNextSibling() const;
  TTreeNode* GetPrevSibling() const;
  // The next and previous node in index order.
  TTreeNode* GetNext() const;
  TTreeNode* GetPrev() const;
  // Every parent is expanded.
  bool IsVisible() const;

  bool Expanded() const { return FExpanded; }
  void SetExpanded(bool Value);
  void Expand(bool Recurse);
  void Collapse(bool Recurse);
  bool Selected() const;
  void SetSelected(bool Value);
  // Whether the node is its tree's DropTarget; true makes it that, false
  // clears it when it is.
  bool DropTarget() const;
  void SetDropTarget(bool Value);
  // Expands the parents and scrolls the node into view.
  void MakeVisible();
  // Where the node shows in the tree (empty when it does not): the whole row,
  // or with TextOnly the text's box.
  TRect DisplayRect(bool TextOnly) const;

  // Deletes the node (and its children); the node is gone afterwards.
  void Delete();
  void DeleteChildren();
  // Sorts the children by text (Latin-1 letters folded; equal texts keep
  // their order).
  void AlphaSort(bool Recurse = false);

 private:
  friend class TTreeNodes;
  friend class TCustomTreeView;
  explicit TTreeNode(TTreeNodes* AOwner) : FOwner(AOwner) {}
  void Renumber() const;

  TTreeNodes* FOwner;
  TTreeNode* FParent = nullptr;    // the hidden root for top-level nodes
  std::vector<TTreeNode*> FItems;  // owned
  mutable int32_t FIndex = 0;
  mutable bool FIndicesStale = false;  // the children's FIndex
  std::string FText;
  void* FData = nullptr;
  int32_t FImageIndex = -1;
  bool FHasChildren = false;
  bool FExpanded = false;
  int32_t FRow = -1;  // row while shown (checked against the tree's rows)
};

class TTreeNodes : public TPersistent {
 public:
  ~TTreeNodes() override;
  TTreeNodes(const TTreeNodes&) = delete;
  TTreeNodes& operator=(const TTreeNodes&) = delete;

  // Every node at any depth.
  int32_t Count() const { return FCount; }
  // The node at an index of the tree's index order; EListError outside
  // 0..Count-1.
  TTreeNode* Item(int32_t Index) const;
  TTreeNode* operator[](int32_t Index) const { return Item(Index); }
  TTreeNode* GetFirstNode() const { return FRoot->GetFirstChild(); }

  // A new last sibling of Sibling (nullptr: a new last top-level node).
  TTreeNode* Add(TTreeNode* Sibling, const std::string& S);
  // A new first sibling of Sibling.
  TTreeNode* AddFirst(TTreeNode* Sibling, const std::string& S);
  // A new last (first) child of Parent (nullptr: top level).
  TTreeNode* AddChild(TTreeNode* Parent, const std::string& S);
  TTreeNode* AddChildFirst(TTreeNode* Parent, const std::string& S);
  // A new node just before Sibling (nullptr: a new last top-level node).
  TTreeNode* Insert(TTreeNode* Sibling, const std::string& S);
  void Delete(TTreeNode* Node);
  void Clear();

  // Between them the tree neither paints nor scrolls; calls nest.
  void BeginUpdate();
  void EndUpdate();
  bool Updating() const { return FUpdateCount > 0; }
  TCustomTreeView* Owner() const { return FOwner; }

 private:
  friend class TTreeNode;
  friend class TCustomTreeView;
  explicit TTreeNodes(TCustomTreeView* AOwner);
  TTreeNode* InsertAt(TTreeNode* Parent, size_t Position, const std::string& S);
  TTreeNode* ParentOf(TTreeNode* Sibling) const;
  void Changed();
  void DeleteNode(TTreeNode* Node);

  TCustomTreeView* FOwner;
  std::unique_ptr<TTreeNode> FRoot;
  int32_t FCount = 0;
  int32_t FUpdateCount = 0;
  mutable int32_t FCacheIndex = -1;
  mutable TTreeNode* FCacheNode = nullptr;
};

using TTVChangingEvent = std::function<void(TObject* Sender, TTreeNode* Node, bool& AllowChange)>;
using TTVChangedEvent = std::function<void(TObject* Sender, TTreeNode* Node)>;
using TTVExpandingEvent = std::function<void(TObject* Sender, TTreeNode* Node, bool& AllowExpansion)>;
using TTVCollapsingEvent = std::function<void(TObject* Sender, TTreeNode* Node, bool& AllowCollapse)>;
using TTVExpandedEvent = std::function<void(TObject* Sender, TTreeNode* Node)>;

// ---- the tree view ------------------------------------------------------------------

class TCustomTreeView : public TCustomControl {
 public:
  // 121 x 97, a tab stop, white, lines, buttons and root lines shown.
  explicit TCustomTreeView(TComponent* AOwner);
  ~TCustomTreeView() override;

  TTreeNodes& Items() { return *FNodes; }
  const TTreeNodes& Items() const { return *FNodes; }
  TTreeNode* Selected() const { return FSelected; }
  void SetSelected(TTreeNode* Node);
  // The node a drag would drop on (set by OnDragOver; nullptr: none): drawn
  // in the selection's colours while the selection shows plain, and
  // forgotten when the node is deleted.  The selection does not change.
  TTreeNode* DropTarget() const { return FDropTarget; }
  void SetDropTarget(TTreeNode* Node);
  // The node in the top row (nullptr: empty).
  TTreeNode* TopItem() const;
  void SetTopItem(TTreeNode* Node);
  bool ShowLines() const { return FShowLines; }
  void SetShowLines(bool Value);
  bool ShowButtons() const { return FShowButtons; }
  void SetShowButtons(bool Value);
  // Lines and buttons for the top-level nodes too.
  bool ShowRoot() const { return FShowRoot; }
  void SetShowRoot(bool Value);
  // The selection shows only while the tree has the focus.
  bool HideSelection() const { return FHideSelection; }
  void SetHideSelection(bool Value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  // Pixels per level, 4..256.
  int32_t Indent() const { return FIndent; }
  void SetIndent(int32_t Value);
  void FullExpand();
  void FullCollapse();
  // The node at a client point (nullptr: none); AlphaSort of the top level.
  TTreeNode* GetNodeAt(int32_t X, int32_t Y);
  void AlphaSort(bool Recurse = true);
  // Rows: the nodes that show, and how many fit.
  int32_t RowCount();
  int32_t VisibleRowCount();
  int32_t RowHeight();
  const TScrollBarPart& VertScrollBar() { return UpdateScrollBar(); }

  // The frame (see the block at the top): bkNone, bvNone, bvNone, 1, a
  // single border, 0 to start with.
  TBevelKind BevelKind() const { return FFrame.Kind; }
  void SetBevelKind(TBevelKind Value);
  TBevelCut BevelInner() const { return FFrame.Inner; }
  void SetBevelInner(TBevelCut Value);
  TBevelCut BevelOuter() const { return FFrame.Outer; }
  void SetBevelOuter(TBevelCut Value);
  // 1..64 (clamped).
  int32_t BevelWidth() const { return FFrame.BevelWidth; }
  void SetBevelWidth(int32_t Value);
  // bsNone or bsSingle (any other style counts as bsSingle).
  TBorderStyle BorderStyle() const { return FFrame.Single ? bsSingle : bsNone; }
  void SetBorderStyle(TBorderStyle Value);
  // 0..1024 (clamped).
  int32_t BorderWidth() const { return FFrame.BorderWidth; }
  void SetBorderWidth(int32_t Value);
  // Where the rows and the scroll bar lie: the client area inside the frame.
  TRect InnerRect() const { return FFrame.Inside(ClientRect()); }
  bool HotTrack() const { return FHotTrack; }
  void SetHotTrack(bool Value);
  // The node under the pointer while HotTrack is on (nullptr otherwise, and
  // while the pointer is outside the rows).
  TTreeNode* HotNode();

  TTVChangingEvent OnChanging;
  TTVChangedEvent OnChange;
  TTVExpandingEvent OnExpanding;
  TTVExpandedEvent OnExpanded;
  TTVCollapsingEvent OnCollapsing;
  TTVExpandedEvent OnCollapsed;
  TTVExpandedEvent OnDeletion;

  void Paint() override;
  uint32_t WMGetDlgCode() override { return DLGC_WANTARROWS | DLGC_WANTCHARS; }
  void WMSetFocus() override;
  void WMKillFocus() override;
  void WMTimer(int32_t TimerID) override;
  void CMMouseLeave() override;
  void WMSize(int32_t NewClientWidth, int32_t NewClientHeight) override;

 protected:
  // The dynamic methods behind the events; the Can... ones answer whether
  // the change may happen.
  virtual bool CanExpand(TTreeNode* Node);
  virtual void Expand(TTreeNode* Node);
  virtual bool CanCollapse(TTreeNode* Node);
  virtual void Collapse(TTreeNode* Node);
  virtual bool CanChange(TTreeNode* Node);
  virtual void Change(TTreeNode* Node);
  virtual void Delete(TTreeNode* Node);

  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  bool DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) override;

 private:
  friend class TTreeNode;
  friend class TTreeNodes;
  bool ExpandNode(TTreeNode* Node);
  bool CollapseNode(TTreeNode* Node);
  void StructureChanged();
  void NodeRemoved(TTreeNode* Node);
  const std::vector<TTreeNode*>& Rows();
  int32_t RowOf(const TTreeNode* Node);
  TRect RowsRect();
  TScrollBarPart& UpdateScrollBar();
  void SetTopRow(int64_t Row);
  void ScrollIntoView(TTreeNode* Node);
  int32_t NodeColumn(const TTreeNode* Node) const;
  void SelectRow(int64_t Row);
  void FrameChanged();

  std::unique_ptr<TTreeNodes> FNodes;
  TTreeNode* FSelected = nullptr;
  TTreeNode* FDropTarget = nullptr;
  std::vector<TTreeNode*> FRows;
  bool FRowsStale = true;
  int32_t FTopRow = 0;
  int32_t FIndent = look::TreeIndent;
  bool FShowLines = true;
  bool FShowButtons = true;
  bool FShowRoot = true;
  bool FHideSelection = true;
  bool FReadOnly = false;
  bool FClearing = false;
  bool FBarCaptured = false;
  TScrollBarPart FBar;
  TBevelFrame FFrame{bkNone, {beLeft, beTop, beRight, beBottom}, true, look::FieldBorder, bvNone, bvNone, 1, 0};
  bool FHotTrack = false;
  bool FPointerIn = false;           // the pointer is over the control
  TPoint FPointer{0, 0};             // where it was last
  TTreeNode* FHotPainted = nullptr;  // the node the last paint underlined (only compared)
};

class TTreeView : public TCustomTreeView {
 public:
  using TCustomTreeView::TCustomTreeView;
};

// ---- the date and time picker ----------------------------------------------------------

enum TDateTimeKind : uint8_t { dtkDate, dtkTime };
enum TDTDateFormat : uint8_t { dfShort, dfLong };

class TDateTimePicker;

// The drop-down month calendar of a date picker (a popup of the picker; see
// the block at the top).  Its cells: a header with the month and two arrows,
// a row of day names, six rows of seven days from Monday.
class TCalendarPopup : public TCustomControl {
 public:
  explicit TCalendarPopup(TDateTimePicker* Picker);
  // The marked day; the calendar shows its month.  Kept within the picker's
  // MinDate..MaxDate.
  TDateTime Day() const { return FDay; }
  void SetDay(TDateTime Value);
  // The cell of a day (empty when the month shown has no cell for it), and
  // the arrows to the previous and next month.
  TRect DayRect(TDateTime Value) const;
  TRect ArrowRect(bool Next) const;
  // Client size for the picker's font.
  static TSize SizeFor(TCanvas& Canvas);
  void Paint() override;
  void ControlMessage(TControlMessage& Message) override;

 protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;

 private:
  // The first day of the six rows shown.
  TDateTime FirstShown() const;
  int32_t CellWidth() const;
  int32_t CellHeight() const;
  int32_t HeaderHeight() const;
  TDateTimePicker* FPicker;
  TDateTime FDay = 0;
};

class TDateTimePicker : public TCustomControl {
 public:
  // 186 x 23, a tab stop, white, showing Now.
  explicit TDateTimePicker(TComponent* AOwner);

  TDateTimeKind Kind() const { return FKind; }
  void SetKind(TDateTimeKind Value);
  // The value; setters keep it within MinDate..MaxDate and fire no event.
  TDateTime DateTime() const { return FDateTime; }
  void SetDateTime(TDateTime Value);
  TDateTime Date() const;
  void SetDate(TDateTime Value);  // keeps the time of day
  TDateTime Time() const;
  void SetTime(TDateTime Value);  // keeps the day
  // The display pattern of FormatDateTime; empty: FormatSettings' short
  // (DateFormat dfShort) or long (dfLong) date format for dtkDate, its long
  // time format for dtkTime.  A "c" in it always shows the time.
  const std::string& Format() const { return FFormat; }
  void SetFormat(const std::string& Value);
  TDTDateFormat DateFormat() const { return FDateFormat; }
  void SetDateFormat(TDTDateFormat Value);
  // Limits of the value (0: none).
  TDateTime MinDate() const { return FMinDate; }
  void SetMinDate(TDateTime Value);
  TDateTime MaxDate() const { return FMaxDate; }
  void SetMaxDate(TDateTime Value);

  // What the picker shows, and its fields.
  std::string Text() const;
  int32_t FieldCount() const;
  // The field under the caret (0-based), and where each field stands in Text.
  int32_t FieldIndex() const { return FField; }
  void SetFieldIndex(int32_t Value);
  TRect FieldRect(int32_t Index);

  bool DroppedDown() const { return FDropped; }
  // Opens the calendar (dtkDate only) and closes it again.
  void DropDown();
  void CloseUp();
  // The calendar, made on the first drop-down (nullptr before).
  TCalendarPopup* Calendar() const { return FCalendar; }
  // The drop-down button (dtkDate) or the up-down pair (dtkTime).
  TRect ButtonRect() const;

  TNotifyEvent OnChange;
  TNotifyEvent OnDropDown;
  TNotifyEvent OnCloseUp;

  void Paint() override;
  uint32_t WMGetDlgCode() override;
  void WMSetFocus() override;
  void WMKillFocus() override;
  void WMTimer(int32_t TimerID) override;
  void CMMouseEnter() override;
  void CMMouseLeave() override;

 protected:
  virtual void Change();
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;

 private:
  friend class TCalendarPopup;
  struct TField;
  std::vector<TField> Fields() const;
  // The user changed the value: clamp, store, repaint, OnChange.
  void UserSet(TDateTime Value);
  TDateTime Clamp(TDateTime Value) const;
  void Step(int32_t Delta);
  void TypeDigit(int32_t Digit);
  void EndTyping();
  void PickDay(TDateTime Day);

  TDateTimeKind FKind = dtkDate;
  TDateTime FDateTime = 0;
  std::string FFormat;
  TDTDateFormat FDateFormat = dfShort;
  TDateTime FMinDate = 0, FMaxDate = 0;
  int32_t FField = 0;
  int32_t FTyped = 0, FTypedCount = 0;
  bool FDropped = false;
  bool FSwallowChar = false;  // the calendar took Enter or Escape
  bool FHot = false;
  int32_t FSpin = 0;  // the held spin button: +1 up, -1 down
  TCalendarPopup* FCalendar = nullptr;
};

}  // namespace qel
