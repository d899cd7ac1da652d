// The tree view: nodes, the node list, rows, painting, keys and mouse.
#include <algorithm>

#include "qel/platform/ComCtrls.h"

namespace qel {

namespace {

// Keeps a tree of text nodes under a hidden root, flattens its expanded part into rows, and
// paints, scrolls and steers those rows by key and mouse. Changes to the structure mark the row
// list stale; Rows() rebuilds it when next asked and writes FRow into the nodes, and hit tests,
// scrolling and painting read that list. Expanding, collapsing and selecting first ask a handler
// that may refuse, then change the state, then report it. Handlers may destroy the tree, so a
// TAliveToken is checked before going on.
bool Inside(const TTreeNode* Node, const TTreeNode* Ancestor) {
  for (const TTreeNode* n = Node; n; n = n->Parent())
    if (n == Ancestor) return true;
  return false;
}

// ASCII upper case of a byte.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// ---- TTreeNode ------------------------------------------------------------------

TTreeNode::~TTreeNode() {
  // Frees the whole subtree without events; DeleteNode has fired OnDeletion before it comes to
  // this.
  for (TTreeNode* c : FItems) delete c;
}

void TTreeNode::SetText(const std::string& Value) {
  if (SetField(FText, Value)) TreeView()->Invalidate();
}

// Lets a node without children show an expand button, so that OnExpanding can add them on demand.
// ExpandNode clears the flag when none were added.
void TTreeNode::SetHasChildren(bool Value) {
  if (SetField(FHasChildren, Value)) TreeView()->Invalidate();
}

TTreeNode* TTreeNode::Item(int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FItems[static_cast<size_t>(Index)];
}

// The hidden root is not shown to callers: a top-level node has it in FParent but reports no
// parent.
TTreeNode* TTreeNode::Parent() const { return FParent == FOwner->FRoot.get() ? nullptr : FParent; }

TCustomTreeView* TTreeNode::TreeView() const { return FOwner->FOwner; }

// Rewrites the children's positions in one pass. Edits just set the stale flag, so a run of them
// costs a single pass at the next Index().
void TTreeNode::Renumber() const {
  for (size_t i = 0; i < FItems.size(); ++i) FItems[i]->FIndex = static_cast<int32_t>(i);
  FIndicesStale = false;
}

int32_t TTreeNode::Index() const {
  // The flag sits in the parent, since one edit can shift many siblings.
  if (FParent && FParent->FIndicesStale) FParent->Renumber();
  return FIndex;
}

int32_t TTreeNode::Level() const {
  int32_t level = 0;
  for (const TTreeNode* p = Parent(); p; p = p->Parent()) ++level;
  return level;
}

// The position in GetNext order, counting nodes in collapsed branches too. It walks from the first
// node, so a loop that calls it for many nodes becomes slow.
int32_t TTreeNode::AbsoluteIndex() const {
  int32_t i = 0;
  for (const TTreeNode* n = FOwner->GetFirstNode(); n && n != this; n = n->GetNext()) ++i;
  return i;
}

TTreeNode* TTreeNode::GetNextSibling() const {
  if (!FParent) return nullptr;
  const size_t i = static_cast<size_t>(Index()) + 1;
  return i < FParent->FItems.size() ? FParent->FItems[i] : nullptr;
}

TTreeNode* TTreeNode::GetPrevSibling() const {
  if (!FParent) return nullptr;
  const int32_t i = Index();
  return i > 0 ? FParent->FItems[static_cast<size_t>(i - 1)] : nullptr;
}

// Walks depth first: the first child, else the next sibling of the node or of its nearest ancestor
// that has one. With A holding B and C, followed by D, the order is A, B, C, D. Collapsed nodes
// are not skipped.
TTreeNode* TTreeNode::GetNext() const {
  if (!FItems.empty()) return FItems.front();
  // Stops at the hidden root, which has no parent.
  for (const TTreeNode* n = this; n && n->FParent; n = n->FParent)
    if (TTreeNode* s = n->GetNextSibling()) return s;
  return nullptr;
}

// The reverse of GetNext: the last, deepest descendant of the previous sibling, else the parent.
// The first node of the tree gives nullptr.
TTreeNode* TTreeNode::GetPrev() const {
  TTreeNode* n = GetPrevSibling();
  if (!n) return Parent();
  while (!n->FItems.empty()) n = n->FItems.back();
  return n;
}

// Tells whether the ancestors are expanded, not whether the row is scrolled into view.
bool TTreeNode::IsVisible() const {
  for (const TTreeNode* p = Parent(); p; p = p->Parent())
    if (!p->FExpanded) return false;
  return true;
}

// A handler may refuse, so the node can be unchanged afterwards.
void TTreeNode::SetExpanded(bool Value) {
  if (Value)
    TreeView()->ExpandNode(this);
  else
    TreeView()->CollapseNode(this);
}

void TTreeNode::Expand(bool Recurse) {
  const TAliveToken alive(TreeView());
  SetExpanded(true);
  // The children are visited even if this node's own expansion was refused.
  if (!Recurse) return;
  // By index: handlers add children as they go.
  for (size_t i = 0; alive && i < FItems.size(); ++i) FItems[i]->Expand(true);
}

// Works from the inside out: the children collapse before the node itself.
void TTreeNode::Collapse(bool Recurse) {
  const TAliveToken alive(TreeView());
  if (Recurse)
    for (size_t i = 0; alive && i < FItems.size(); ++i) FItems[i]->Collapse(true);
  if (alive) SetExpanded(false);
}

bool TTreeNode::Selected() const { return TreeView()->FSelected == this; }

bool TTreeNode::DropTarget() const { return TreeView()->FDropTarget == this; }

// False clears the drop target just when this node is the target, so another node's mark stays.
// SetSelected works the same way.
void TTreeNode::SetDropTarget(bool Value) {
  if (Value)
    TreeView()->SetDropTarget(this);
  else if (DropTarget())
    TreeView()->SetDropTarget(nullptr);
}

void TTreeNode::SetSelected(bool Value) {
  if (Value)
    TreeView()->SetSelected(this);
  else if (Selected())
    TreeView()->SetSelected(nullptr);
}

void TTreeNode::MakeVisible() {
  TCustomTreeView* tree = TreeView();
  std::vector<TTreeNode*> up;
  // Collected from the node upward but expanded from the top down. If a handler refuses one, the
  // node has no row and ScrollIntoView leaves the position alone.
  for (TTreeNode* p = Parent(); p; p = p->Parent()) up.push_back(p);
  const TAliveToken alive(tree);
  for (auto it = up.rbegin(); it != up.rend() && alive; ++it) tree->ExpandNode(*it);
  if (alive) tree->ScrollIntoView(this);
}

TRect TTreeNode::DisplayRect(bool TextOnly) const {
  TCustomTreeView* tree = TreeView();
  const int32_t row = tree->RowOf(this);
  // Called before FTopRow is read, because it updates the scroll bar and may change FTopRow.
  const TRect rr = tree->RowsRect();
  const int32_t h = tree->RowHeight();
  // Covers rows scrolled off the top and also nodes without a row, for which RowOf gives -1.
  if (row < tree->FTopRow) return TRect();
  // Computed in 64 bits, as a far row times its height may exceed 32.
  const int64_t y = rr.Top + int64_t{row - tree->FTopRow} * h;
  if (y >= rr.Bottom) return TRect();
  const auto top = static_cast<int32_t>(y);
  if (!TextOnly) return TRect(rr.Left, top, rr.Right, top + h);
  // Left edge and width must match the text box in Paint. RowHeight above has also set the canvas
  // font that TextWidth measures with.
  const int32_t left = rr.Left + 2 + tree->NodeColumn(this) * tree->FIndent;
  return TRect(left, top, left + tree->Canvas().TextWidth(FText) + 4, top + h);
}

void TTreeNode::Delete() { FOwner->Delete(this); }

void TTreeNode::DeleteChildren() {
  TCustomTreeView* tree = TreeView();
  const TAliveToken alive(tree);
  while (alive && !FItems.empty()) FOwner->Delete(FItems.back());
}

void TTreeNode::AlphaSort(bool Recurse) {
  // The sort is stable and ignores case, so nodes whose texts compare equal keep their order.
  std::stable_sort(FItems.begin(), FItems.end(),
                   [](const TTreeNode* a, const TTreeNode* b) { return AnsiCompareText(a->FText, b->FText) < 0; });
  FIndicesStale = true;
  if (Recurse)
    for (TTreeNode* c : FItems) c->AlphaSort(true);
  FOwner->Changed();
}

// ---- TTreeNodes -------------------------------------------------------------------

TTreeNodes::TTreeNodes(TCustomTreeView* AOwner) : FOwner(AOwner), FRoot(new TTreeNode(this)) {
  FRoot->FExpanded = true;
}

TTreeNodes::~TTreeNodes() = default;

TTreeNode* TTreeNodes::Item(int32_t Index) const {
  if (Index < 0 || Index >= FCount) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  // Walk on from the node asked for last: loops over all nodes stay linear.
  int32_t i = 0;
  TTreeNode* n = GetFirstNode();
  // The walk goes forward, so the remembered node helps just for the same or a higher index; a
  // lower one starts at the first node.
  if (FCacheNode && FCacheIndex >= 0 && FCacheIndex <= Index) {
    i = FCacheIndex;
    n = FCacheNode;
  }
  for (; i < Index && n; ++i) n = n->GetNext();
  // The remembered node is a plain pointer. Changes to the structure must end in Changed(), which
  // drops it before it can refer to a freed node.
  FCacheIndex = Index;
  FCacheNode = n;
  return n;
}

// No sibling stands for the top level, so the hidden root is the parent.
TTreeNode* TTreeNodes::ParentOf(TTreeNode* Sibling) const {
  if (!Sibling) return FRoot.get();
  if (Sibling->FOwner != this) throw EInvalidOperation("The node belongs to another tree view");
  return Sibling->FParent;
}

// The insert methods end here. A position beyond the end is cut to an append.
TTreeNode* TTreeNodes::InsertAt(TTreeNode* Parent, size_t Position, const std::string& S) {
  if (Parent->FOwner != this) throw EInvalidOperation("The node belongs to another tree view");
  auto* node = new TTreeNode(this);
  node->FParent = Parent;
  node->FText = S;
  Position = std::min(Position, Parent->FItems.size());
  Parent->FItems.insert(Parent->FItems.begin() + static_cast<std::ptrdiff_t>(Position), node);
  // An appended node shifts no other, so its index is known: the fourth child gets 3. Building a
  // list by appending thus needs no renumbering, while an insert further up marks the indices
  // stale.
  if (Position + 1 == Parent->FItems.size())
    node->FIndex = static_cast<int32_t>(Position);
  else
    Parent->FIndicesStale = true;
  ++FCount;
  Changed();
  return node;
}

TTreeNode* TTreeNodes::Add(TTreeNode* Sibling, const std::string& S) {
  TTreeNode* p = ParentOf(Sibling);
  return InsertAt(p, p->FItems.size(), S);
}
TTreeNode* TTreeNodes::AddFirst(TTreeNode* Sibling, const std::string& S) { return InsertAt(ParentOf(Sibling), 0, S); }
TTreeNode* TTreeNodes::AddChild(TTreeNode* Parent, const std::string& S) {
  TTreeNode* p = Parent ? Parent : FRoot.get();
  return InsertAt(p, p->FItems.size(), S);
}
TTreeNode* TTreeNodes::AddChildFirst(TTreeNode* Parent, const std::string& S) {
  return InsertAt(Parent ? Parent : FRoot.get(), 0, S);
}
// Places the new node before Sibling; without one it is appended at the top level.
TTreeNode* TTreeNodes::Insert(TTreeNode* Sibling, const std::string& S) {
  if (!Sibling) return Add(nullptr, S);
  return InsertAt(ParentOf(Sibling), static_cast<size_t>(Sibling->Index()), S);
}

// Runs after changes to the structure, also between BeginUpdate and EndUpdate: the rows become
// stale at once and just the repaint is held back.
void TTreeNodes::Changed() {
  FCacheNode = nullptr;
  FCacheIndex = -1;
  FOwner->StructureChanged();
}

// Null and the hidden root are ignored, while a node of another tree raises an exception.
void TTreeNodes::Delete(TTreeNode* Node) {
  if (!Node || Node == FRoot.get()) return;
  if (Node->FOwner != this) throw EInvalidOperation("The node belongs to another tree view");
  DeleteNode(Node);
}

// Works in a fixed order: events while the subtree is still whole, then the tree's pointers into
// it are cleared, then it is unlinked and freed. A new selection comes last, when handlers again
// meet a consistent tree.
void TTreeNodes::DeleteNode(TTreeNode* Node) {
  TCustomTreeView* tree = FOwner;
  const TAliveToken alive(tree);
  // OnDeletion for the node and its descendants, children first.
  int32_t count = 0;
  {
    // Each entry holds a node and the index of its next child. For A holding B and C the events
    // come for B, C and A, and count ends at 3.
    std::vector<std::pair<TTreeNode*, size_t>> stack{{Node, 0}};
    while (!stack.empty() && alive) {
      auto& top = stack.back();
      if (top.second < top.first->FItems.size()) {
        TTreeNode* c = top.first->FItems[top.second++];
        // Adding to the stack may move its entries, so top must not be used after this.
        stack.emplace_back(c, 0);
        continue;
      }
      TTreeNode* n = top.first;
      stack.pop_back();
      ++count;
      tree->Delete(n);
    }
  }
  if (!alive) return;
  // A node that holds the selection hands it to a neighbour.
  TTreeNode* next = nullptr;
  const bool hadSelection = tree->FSelected && Inside(tree->FSelected, Node);
  // While the tree is being cleared the neighbour would go next, and OnChange would fire again and
  // again.
  if (hadSelection && !tree->FClearing) {
    next = Node->GetNextSibling();
    if (!next) next = Node->GetPrevSibling();
    if (!next) next = Node->Parent();
  }
  // Both pointers are reset before the nodes are freed. Inside counts a node as lying within
  // itself, so the deleted node is covered too.
  if (hadSelection) tree->FSelected = nullptr;
  if (tree->FDropTarget && Inside(tree->FDropTarget, Node)) tree->FDropTarget = nullptr;
  TTreeNode* parent = Node->FParent;
  auto& list = parent->FItems;
  list.erase(std::find(list.begin(), list.end(), Node));
  parent->FIndicesStale = true;
  // A node that lost its last child counts as collapsed, so children added later show after a new
  // expansion.
  if (list.empty() && parent != FRoot.get()) parent->FExpanded = false;
  FCount -= count;
  delete Node;
  Changed();
  // Goes through the usual questions and events; if OnChanging refuses, nothing is selected.
  if (next) tree->SetSelected(next);
}

void TTreeNodes::Clear() {
  TCustomTreeView* tree = FOwner;
  const TAliveToken alive(tree);
  // Saved and put back, so that a nested Clear does not end the outer one's clearing state.
  const bool wasClearing = tree->FClearing;
  tree->FClearing = true;
  while (alive && !FRoot->FItems.empty()) DeleteNode(FRoot->FItems.back());
  if (!alive) return;
  tree->FClearing = wasClearing;
  tree->FSelected = nullptr;
  tree->FDropTarget = nullptr;
  tree->FTopRow = 0;
  Changed();
}

void TTreeNodes::BeginUpdate() { ++FUpdateCount; }

// Pairs may nest, and the last EndUpdate repaints. A call without a matching BeginUpdate is
// ignored.
void TTreeNodes::EndUpdate() {
  if (FUpdateCount == 0) return;
  if (--FUpdateCount == 0) Changed();
}

// ---- TCustomTreeView: life and properties -------------------------------------------

TCustomTreeView::TCustomTreeView(TComponent* AOwner) : TCustomControl(AOwner), FNodes(new TTreeNodes(this)) {
  SetTabStop(true);
  SetBounds(0, 0, 121, 97);
  FBar.Kind = sbVertical;
  // When the user scrolls, the bar writes the new top row straight into the tree. UpdateScrollBar
  // passes FTopRow the other way.
  FBar.OnScroll = [this](TScrollCode, int32_t& Pos) {
    FTopRow = Pos;
    Invalidate();
  };
  FBar.OnChange = [this] { Invalidate(); };
}

TCustomTreeView::~TCustomTreeView() {
  // OnDeletion still fires for every node (handlers free their data there).
  FClearing = true;
  // Keeps StructureChanged from asking for a repaint of a control that is going away.
  FNodes->FUpdateCount = 1;
  while (!FNodes->FRoot->FItems.empty()) FNodes->DeleteNode(FNodes->FRoot->FItems.back());
  FSelected = nullptr;
}

void TCustomTreeView::SetDropTarget(TTreeNode* Node) {
  // A node of another tree is ignored, as it is in SetSelected.
  if (Node && Node->TreeView() != this) return;
  if (SetField(FDropTarget, Node)) Invalidate();
}

void TCustomTreeView::SetShowLines(bool Value) {
  if (SetField(FShowLines, Value)) Invalidate();
}
void TCustomTreeView::SetShowButtons(bool Value) {
  if (SetField(FShowButtons, Value)) Invalidate();
}
void TCustomTreeView::SetShowRoot(bool Value) {
  if (SetField(FShowRoot, Value)) Invalidate();
}
void TCustomTreeView::SetHideSelection(bool Value) {
  if (SetField(FHideSelection, Value)) Invalidate();
}
void TCustomTreeView::SetIndent(int32_t Value) {
  if (SetField(FIndent, std::clamp(Value, 4, 256))) Invalidate();
}

void TCustomTreeView::FrameChanged() {
  Invalidate();
  SetTopRow(FTopRow);  // fewer rows may fit
}
void TCustomTreeView::SetBevelKind(TBevelKind Value) {
  if (SetField(FFrame.Kind, Value)) FrameChanged();
}
void TCustomTreeView::SetBevelInner(TBevelCut Value) {
  if (SetField(FFrame.Inner, Value)) FrameChanged();
}
void TCustomTreeView::SetBevelOuter(TBevelCut Value) {
  if (SetField(FFrame.Outer, Value)) FrameChanged();
}
void TCustomTreeView::SetBevelWidth(int32_t Value) {
  if (SetField(FFrame.BevelWidth, std::clamp(Value, 1, 64))) FrameChanged();
}
void TCustomTreeView::SetBorderStyle(TBorderStyle Value) {
  if (SetField(FFrame.Single, Value != bsNone)) FrameChanged();
}
void TCustomTreeView::SetBorderWidth(int32_t Value) {
  if (SetField(FFrame.BorderWidth, std::clamp(Value, 0, 1024))) FrameChanged();
}
void TCustomTreeView::SetHotTrack(bool Value) {
  if (SetField(FHotTrack, Value)) Invalidate();
}

// Found anew from the last pointer position, so it stays right when rows move under a resting
// pointer.
TTreeNode* TCustomTreeView::HotNode() {
  return FHotTrack && FPointerIn ? GetNodeAt(FPointer.X, FPointer.Y) : nullptr;
}

void TCustomTreeView::StructureChanged() {
  FRowsStale = true;
  if (!FNodes->Updating()) Invalidate();
}

// ---- events --------------------------------------------------------------------------

bool TCustomTreeView::CanExpand(TTreeNode* Node) {
  // Without a handler the answer is yes; a handler refuses by setting the flag to false.
  // CanCollapse and CanChange work alike.
  bool allow = true;
  if (OnExpanding) OnExpanding(this, Node, allow);
  return allow;
}
void TCustomTreeView::Expand(TTreeNode* Node) {
  if (OnExpanded) OnExpanded(this, Node);
}
bool TCustomTreeView::CanCollapse(TTreeNode* Node) {
  bool allow = true;
  if (OnCollapsing) OnCollapsing(this, Node, allow);
  return allow;
}
void TCustomTreeView::Collapse(TTreeNode* Node) {
  if (OnCollapsed) OnCollapsed(this, Node);
}
bool TCustomTreeView::CanChange(TTreeNode* Node) {
  bool allow = true;
  if (OnChanging) OnChanging(this, Node, allow);
  return allow;
}
void TCustomTreeView::Change(TTreeNode* Node) {
  if (OnChange) OnChange(this, Node);
}
void TCustomTreeView::Delete(TTreeNode* Node) {
  if (OnDeletion) OnDeletion(this, Node);
}

// ---- expanding, selecting ------------------------------------------------------------

bool TCustomTreeView::ExpandNode(TTreeNode* Node) {
  // True means the node ends up expanded. False stands for no children, a refusal or a destroyed
  // tree.
  if (Node->FExpanded) return true;
  if (!Node->HasChildren()) return false;
  const TAliveToken alive(this);
  if (!CanExpand(Node) || !alive) return false;
  // Tested after OnExpanding has run, since that handler may just have added the children.
  if (Node->FItems.empty()) {
    // Nothing came of it: the button goes.
    Node->FHasChildren = false;
    Invalidate();
    return false;
  }
  Node->FExpanded = true;
  // The rows are marked stale before OnExpanded, so a handler that asks for them gets the new
  // children.
  StructureChanged();
  Expand(Node);
  return static_cast<bool>(alive);
}

bool TCustomTreeView::CollapseNode(TTreeNode* Node) {
  if (!Node->FExpanded) return true;
  const TAliveToken alive(this);
  if (!CanCollapse(Node) || !alive) return false;
  Node->FExpanded = false;
  StructureChanged();
  // A selection inside the collapsed branch moves up to the node. SetSelected expands the
  // ancestors of its node but not the node itself, so the collapse holds.
  if (FSelected && FSelected != Node && Inside(FSelected, Node)) SetSelected(Node);
  if (!alive) return false;
  Collapse(Node);
  return static_cast<bool>(alive);
}

void TCustomTreeView::SetSelected(TTreeNode* Node) {
  if (Node == FSelected) return;
  if (Node && Node->FOwner != FNodes.get()) return;
  const TAliveToken alive(this);
  // Asked before anything changes, so a refusal leaves selection, expansion and scroll position as
  // they were.
  if (!CanChange(Node) || !alive) return;
  if (Node) {
    std::vector<TTreeNode*> up;
    for (TTreeNode* p = Node->Parent(); p; p = p->Parent()) up.push_back(p);
    // From the top down, so that the node gets a row to scroll to.
    for (auto it = up.rbegin(); it != up.rend() && alive; ++it) ExpandNode(*it);
    if (!alive) return;
  }
  FSelected = Node;
  if (Node) ScrollIntoView(Node);
  Invalidate();
  // Comes last: the handler reads the new selection, and no member is used after it.
  Change(Node);
}

void TCustomTreeView::FullExpand() {
  // Holds back the repaint that each expanded node would ask for; EndUpdate asks for one at the
  // end.
  FNodes->BeginUpdate();
  const TAliveToken alive(this);
  for (size_t i = 0; alive && i < FNodes->FRoot->FItems.size(); ++i) FNodes->FRoot->FItems[i]->Expand(true);
  // The node list belongs to the tree and must not be touched once the tree is gone.
  if (alive) FNodes->EndUpdate();
}

void TCustomTreeView::FullCollapse() {
  const TAliveToken alive(this);
  for (size_t i = 0; alive && i < FNodes->FRoot->FItems.size(); ++i) FNodes->FRoot->FItems[i]->Collapse(true);
}

void TCustomTreeView::AlphaSort(bool Recurse) { FNodes->FRoot->AlphaSort(Recurse); }

// ---- rows and scrolling --------------------------------------------------------------

const std::vector<TTreeNode*>& TCustomTreeView::Rows() {
  if (!FRowsStale) return FRows;
  FRows.clear();
  // Walks depth first with a stack of nodes and next child indices, and enters just expanded
  // nodes. An expanded A holding B, followed by C, gives rows 0, 1 and 2.
  std::vector<std::pair<TTreeNode*, size_t>> stack{{FNodes->FRoot.get(), 0}};
  while (!stack.empty()) {
    TTreeNode* n = stack.back().first;
    const size_t i = stack.back().second;
    if (i >= n->FItems.size()) {
      stack.pop_back();
      continue;
    }
    // Advanced before a child is pushed, since the push may move the stack's entries.
    ++stack.back().second;
    TTreeNode* c = n->FItems[i];
    // Lets RowOf find a row without a search.
    c->FRow = static_cast<int32_t>(FRows.size());
    FRows.push_back(c);
    if (c->FExpanded && !c->FItems.empty()) stack.emplace_back(c, 0);
  }
  FRowsStale = false;
  return FRows;
}

int32_t TCustomTreeView::RowCount() { return static_cast<int32_t>(Rows().size()); }

int32_t TCustomTreeView::RowOf(const TTreeNode* Node) {
  const auto& rows = Rows();
  if (!Node || Node->FRow < 0 || static_cast<size_t>(Node->FRow) >= rows.size()) return -1;
  // A node in a collapsed branch keeps its old FRow. If B had row 1 and its parent was collapsed,
  // row 1 may now hold C, so the entry is compared before it is believed.
  return rows[static_cast<size_t>(Node->FRow)] == Node ? Node->FRow : -1;
}

// At least 1, because callers divide by it. It also sets the canvas font, which later text
// measuring relies on.
int32_t TCustomTreeView::RowHeight() {
  Canvas().Font().Assign(&Font());
  return std::max(1, look::ItemHeight(Canvas()));
}

TScrollBarPart& TCustomTreeView::UpdateScrollBar() {
  const TRect inner = InnerRect();
  const int32_t h = RowHeight();
  const int32_t visible = std::max(1, inner.Height() / h);
  const int32_t rows = RowCount();
  // The bar appears when more rows exist than fit and the control is wider than the bar itself.
  const bool need = rows > visible && inner.Width() > look::ScrollBarSize;
  FBar.Bounds = need ? TRect(inner.Right - look::ScrollBarSize, inner.Top, inner.Right, inner.Bottom) : TRect();
  // OnChange is taken out while the numbers are set: Paint comes through here, and a repaint asked
  // for from within would lead to the next one.
  const auto onChange = std::move(FBar.OnChange);
  FBar.SetParams(FTopRow, 0, std::max(0, rows - 1), visible);
  FBar.OnChange = onChange;
  FBar.Enabled = Enabled();
  // The bar may have limited the position, for instance after rows were removed, so it is read
  // back.
  FTopRow = FBar.Position();
  return FBar;
}

// Also updates the scroll bar and with it FTopRow; code that needs both must call this first.
TRect TCustomTreeView::RowsRect() {
  TRect r = InnerRect();
  const TScrollBarPart& bar = UpdateScrollBar();
  if (!bar.Bounds.IsEmpty()) r.Right = bar.Bounds.Left;
  return r;
}

// Counts whole rows and gives at least 1, even when not one fits.
int32_t TCustomTreeView::VisibleRowCount() { return std::max(1, InnerRect().Height() / RowHeight()); }

TTreeNode* TCustomTreeView::TopItem() const {
  if (FRowsStale) const_cast<TCustomTreeView*>(this)->Rows();
  return static_cast<size_t>(FTopRow) < FRows.size() ? FRows[static_cast<size_t>(FTopRow)] : nullptr;
}

void TCustomTreeView::SetTopItem(TTreeNode* Node) {
  const int32_t row = RowOf(Node);
  if (row >= 0) SetTopRow(row);
}

// The last page stays full: with 100 rows and 10 visible the top row ends at 90. The 64-bit
// parameter lets callers pass sums beyond either end without overflow.
void TCustomTreeView::SetTopRow(int64_t Row) {
  const int64_t last = std::max<int64_t>(0, int64_t{RowCount()} - VisibleRowCount());
  const auto row = static_cast<int32_t>(std::clamp<int64_t>(Row, 0, last));
  if (SetField(FTopRow, row)) Invalidate();
}

// Scrolls no further than needed. With 10 visible rows, row 25 below the view makes 16 the top
// row, and 16 to 25 show.
void TCustomTreeView::ScrollIntoView(TTreeNode* Node) {
  const int32_t row = RowOf(Node);
  if (row < 0) return;
  const int32_t visible = VisibleRowCount();
  if (row < FTopRow)
    SetTopRow(row);
  else if (row >= FTopRow + visible)
    SetTopRow(int64_t{row} - visible + 1);
}

// With FShowRoot a top-level node sits in column 1, leaving column 0 for its button and lines.
// Without it the column is 0, and the tests for col >= 1 leave both out.
int32_t TCustomTreeView::NodeColumn(const TTreeNode* Node) const { return Node->Level() + (FShowRoot ? 1 : 0); }

// The whole width of a row counts, not just its text.
TTreeNode* TCustomTreeView::GetNodeAt(int32_t X, int32_t Y) {
  const TRect rr = RowsRect();
  if (!rr.Contains(TPoint{X, Y})) return nullptr;
  const int64_t row = FTopRow + int64_t{Y - rr.Top} / RowHeight();
  const auto& rows = Rows();
  return row < static_cast<int64_t>(rows.size()) ? rows[static_cast<size_t>(row)] : nullptr;
}

// Rows beyond either end become the first or the last, so the key handler can pass cur - page
// without checks.
void TCustomTreeView::SelectRow(int64_t Row) {
  const auto& rows = Rows();
  if (rows.empty()) return;
  SetSelected(rows[static_cast<size_t>(std::clamp<int64_t>(Row, 0, static_cast<int64_t>(rows.size()) - 1))]);
}

void TCustomTreeView::WMSize(int32_t NewClientWidth, int32_t NewClientHeight) {
  TCustomControl::WMSize(NewClientWidth, NewClientHeight);
  // A taller control may fit more rows, so the top row is limited again to avoid a gap at the
  // bottom.
  SetTopRow(FTopRow);
}

// ---- painting ------------------------------------------------------------------------

void TCustomTreeView::Paint() {
  TCustomControl::Paint();
  TCanvas& c = Canvas();
  c.Font().Assign(&Font());
  // The field's background and border (as look::DrawField), within the frame.
  look::Fill(c, ClientRect(), Enabled() ? Color() : look::FieldDisabled);
  TBevelFrame frame = FFrame;
  frame.SingleColor = !Enabled() ? look::FieldBorderDisabled : Focused() ? look::FocusBorder : look::FieldBorder;
  frame.Draw(c, ClientRect());
  const TRect rr = RowsRect();
  TTreeNode* const hot = HotNode();
  // Remembered for MouseMove, which repaints just when the hot node differs from the painted one.
  FHotPainted = hot;
  const TScrollBarPart& bar = FBar;
  const int32_t h = RowHeight();
  const auto& rows = Rows();
  const int32_t textH = look::LineHeight(c);
  c.SetClipRect(rr);
  const size_t first = static_cast<size_t>(FTopRow);
  // One row more than fits whole, for the row cut off at the bottom; the clip rectangle trims it.
  const size_t last = std::min(rows.size(), first + static_cast<size_t>(rr.Height() / h) + 1);
  const int32_t x0 = rr.Left + 2;
  const TColor textColor = Enabled() ? Font().Color() : look::TextDisabled;
  for (size_t r = first; r < last; ++r) {
    TTreeNode* n = rows[r];
    const int32_t y = rr.Top + static_cast<int32_t>(r - first) * h, cy = y + h / 2;
    const int32_t col = NodeColumn(n);
    // The middle of the column before the text. With an indent of 19 and column 1 the line runs at
    // x0 + 9 and the text starts at x0 + 19.
    const int32_t cx = x0 + (col - 1) * FIndent + FIndent / 2;
    const int32_t textLeft = x0 + col * FIndent;
    if (FShowLines && col >= 1) {
      // The lines of the ancestors that have siblings below.
      int32_t k = col - 2;
      // The node's own line runs in column col - 1, so the parent's is col - 2, and each step up
      // moves one column left. It ends at k below 0, where a top-level node without FShowRoot has
      // no column.
      for (TTreeNode* a = n->Parent(); a && k >= 0; a = a->Parent(), --k)
        if (a->GetNextSibling()) {
          const int32_t ax = x0 + k * FIndent + FIndent / 2;
          look::DrawDottedLine(c, ax, y, ax, y + h - 1, look::TreeLine);
        }
      const bool above = n->GetPrevSibling() || n->Parent();
      // The vertical line starts at the middle of the row for the very first node and ends there
      // for a last sibling, which forms the corner.
      look::DrawDottedLine(c, cx, above ? y : cy, cx, n->GetNextSibling() ? y + h - 1 : cy, look::TreeLine);
      look::DrawDottedLine(c, cx, cy, textLeft - 2, cy, look::TreeLine);
    }
    if (FShowButtons && col >= 1 && n->HasChildren()) look::DrawExpandButton(c, cx, cy, n->FExpanded);
    const int32_t tw = c.TextWidth(n->FText);
    const TRect box(textLeft, y, textLeft + tw + 4, y + h);
    TColor fg = n == hot && Enabled() ? clHotLight : textColor;
    if (n == FDropTarget) {
      look::Fill(c, box, look::Selection);
      fg = look::SelectionText;
    } else if (n == FSelected && !FDropTarget && (Focused() || !FHideSelection)) {
      // The selection gets its fill when no drop target is marked, and without focus just when
      // FHideSelection is off.
      const bool active = Focused() && Enabled();
      look::Fill(c, box, active ? look::Selection : look::SelectionInactive);
      fg = active ? look::SelectionText : look::SelectionInactiveText;
    }
    c.Font().SetColor(fg);
    if (n == hot) c.Font().SetStyle(Font().Style() + TFontStyles{fsUnderline});
    c.Brush().SetStyle(bsClear);
    c.TextOut(textLeft + 2, y + (h - textH) / 2, n->FText);
    // Put back so that the following rows are neither measured nor drawn underlined.
    if (n == hot) c.Font().SetStyle(Font().Style());
    if (n == FSelected && Focused()) look::DrawFocus(c, box);
  }
  c.ResetClipRect();
  // Drawn after the clip is lifted, since the bar lies outside the rows' rectangle.
  bar.Paint(c);
}

void TCustomTreeView::WMSetFocus() {
  Invalidate();
  TCustomControl::WMSetFocus();
}

void TCustomTreeView::WMKillFocus() {
  Invalidate();
  TCustomControl::WMKillFocus();
}

// ---- keys and mouse -----------------------------------------------------------------

void TCustomTreeView::KeyDown(uint16_t& Key, TShiftState Shift) {
  const TAliveToken alive(this);
  TCustomControl::KeyDown(Key, Shift);
  if (!alive || Key == 0 || Shift.Contains(ssAlt) || Shift.Contains(ssCtrl)) return;
  // Without a selection cur is -1, so Down goes to row 0; Up and Page Down treat that case
  // separately.
  const int64_t cur = FSelected ? RowOf(FSelected) : -1;
  // One row less than fits, so a row of the old page stays in sight.
  const int64_t page = std::max(1, VisibleRowCount() - 1);
  switch (Key) {
    case VK_UP: SelectRow(cur < 0 ? 0 : cur - 1); break;
    case VK_DOWN: SelectRow(cur + 1); break;
    case VK_HOME: SelectRow(0); break;
    case VK_END: SelectRow(RowCount() - 1); break;
    case VK_PRIOR: SelectRow(cur - page); break;
    case VK_NEXT: SelectRow(cur < 0 ? page : cur + page); break;
    case VK_LEFT:
      // The first press collapses the node, the next one goes to its parent. Right does the
      // reverse: expand, then go to the first child.
      if (FSelected && FSelected->FExpanded)
        CollapseNode(FSelected);
      else if (FSelected && FSelected->Parent())
        SetSelected(FSelected->Parent());
      break;
    case VK_RIGHT:
      if (FSelected && FSelected->HasChildren()) {
        if (!FSelected->FExpanded)
          ExpandNode(FSelected);
        else if (TTreeNode* child = FSelected->GetFirstChild())
          SetSelected(child);
      }
      break;
    case VK_ADD:
      if (FSelected) ExpandNode(FSelected);
      break;
    case VK_SUBTRACT:
      if (FSelected) CollapseNode(FSelected);
      break;
    case VK_MULTIPLY:
      if (FSelected) FSelected->Expand(true);
      break;
    default: return;
  }
}

void TCustomTreeView::KeyPress(char& Key) {
  const TAliveToken alive(this);
  TCustomControl::KeyPress(Key);
  // Plus, minus and star on the number pad also arrive as characters after KeyDown has expanded or
  // collapsed, so they must not start a search.
  if (!alive || static_cast<unsigned char>(Key) <= ' ' || Key == '+' || Key == '-' || Key == '*') return;
  // The next row whose text begins with the character.
  const auto& rows = Rows();
  const size_t n = rows.size();
  if (n == 0) return;
  const int32_t cur = FSelected ? RowOf(FSelected) : -1;
  for (size_t k = 1; k <= n; ++k) {
    // Starts after the selected row, wraps and tries that row last. With 5 rows and row 3 selected
    // the order is 4, 0, 1, 2, 3; without a selection, (-1 + 5 + 1) % 5 = 0 comes first.
    TTreeNode* node = rows[(static_cast<size_t>(cur + n) + k) % n];
    if (!node->FText.empty() && Upper(node->FText[0]) == Upper(Key)) {
      SetSelected(node);
      return;
    }
  }
}

void TCustomTreeView::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  const TAliveToken alive(this);
  if (Button == mbLeft || Button == mbRight) {
    if (CanFocus() && !Focused()) SetFocus();
    if (!alive) return;
  }
  const TPoint p{X, Y};
  // The scroll bar is asked first. When it takes the press, FBarCaptured sends the later release
  // to it wherever the pointer is by then.
  if (Button == mbLeft && FBar.Bounds.Contains(p) && FBar.MouseDown(p)) {
    FBarCaptured = true;
    if (FBar.Repeating()) SetTimer(1, look::RepeatDelay);
  } else if (Button == mbLeft || Button == mbRight) {
    if (TTreeNode* node = GetNodeAt(X, Y)) {
      const int32_t col = NodeColumn(node);
      // The whole indent column before the text acts as the button, with the same left edge as in
      // Paint.
      const int32_t buttonLeft = RowsRect().Left + 2 + (col - 1) * FIndent;
      const bool onButton =
          FShowButtons && col >= 1 && node->HasChildren() && X >= buttonLeft && X < buttonLeft + FIndent;
      if (Button == mbLeft && onButton) {
        node->SetExpanded(!node->FExpanded);
      } else {
        SetSelected(node);
        // A double click toggles the node just when it is really selected, so a refusal by
        // OnChanging stops the toggle too.
        if (alive && Button == mbLeft && Shift.Contains(ssDouble) && FSelected == node)
          node->SetExpanded(!node->FExpanded);
      }
      if (!alive) return;
    }
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TCustomTreeView::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  // A captured bar gets the moves even when its rectangle has become empty.
  if (!FBar.Bounds.IsEmpty() || FBarCaptured) FBar.MouseMove(TPoint{X, Y});
  FPointerIn = true;
  FPointer = TPoint{X, Y};
  if (FHotTrack && HotNode() != FHotPainted) Invalidate();
  TCustomControl::MouseMove(Shift, X, Y);
}

void TCustomTreeView::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft && FBarCaptured) {
    FBarCaptured = false;
    KillTimer(1);
    FBar.MouseUp(TPoint{X, Y});
  }
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TCustomTreeView::WMTimer(int32_t TimerID) {
  if (TimerID != 1) return;
  // Ends the repeat on release and also when the bar itself has nothing left to repeat.
  if (!FBarCaptured || !FBar.Repeating()) {
    KillTimer(1);
    return;
  }
  SetTimer(1, look::RepeatInterval);
  FBar.RepeatStep();
}

void TCustomTreeView::CMMouseLeave() {
  FBar.MouseLeave();
  FPointerIn = false;
  // Removes the highlight of the node last painted as hot.
  if (FHotPainted) Invalidate();
  TCustomControl::CMMouseLeave();
}

bool TCustomTreeView::DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) {
  const TAliveToken alive(this);
  if (TCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos)) return true;
  if (!alive) return true;
  // Three rows for each notch of the wheel: a delta of -120 adds 3 to the top row. Multiplying
  // before dividing lets a finer step of 40 still move one row.
  SetTopRow(FTopRow - int64_t{WheelDelta} * 3 / WHEEL_DELTA);
  return true;
}

}  // namespace qel
