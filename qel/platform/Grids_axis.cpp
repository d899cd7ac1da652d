// The sizes of one grid axis: own sizes in a treap keyed by index whose nodes
// keep the sum of (size - default) over their subtree.  Priorities come from
// a hash of the key, so the same sizes always give the same tree.
#include <algorithm>
#include <utility>

#include "qel/platform/Grids.h"

namespace qel {

namespace {
uint32_t Priority(int32_t Key) {
  // Without the added constant, key 0 would stay 0 through every shift and multiply below.
  uint64_t z = static_cast<uint64_t>(static_cast<uint32_t>(Key)) + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<uint32_t>(z ^ (z >> 31));
}
// Sizes never go negative, which keeps Start non-decreasing; the search in IndexAt depends on
// that.
int32_t ClampSize(int32_t v) { return std::clamp(v, 0, MaxGridSize); }
}  // namespace

// Returns the index of a childless node whose sum is just its own difference from the default. The
// push_back may reallocate FNodes, so no Node reference may be held across this call.
int32_t TGridAxis::NewNode(int32_t Key, int32_t Size) {
  const Node n{Key, Size, int64_t{Size} - FDefault, Priority(Key), -1, -1};
  ++FNodeCount;
  if (!FFree.empty()) {
    const int32_t t = FFree.back();
    FFree.pop_back();
    FNodes[static_cast<size_t>(t)] = n;
    return t;
  }
  FNodes.push_back(n);
  return static_cast<int32_t>(FNodes.size() - 1);
}

// Both children must already hold correct sums, so callers pull from the bottom up.
void TGridAxis::Pull(int32_t t) {
  Node& n = FNodes[static_cast<size_t>(t)];
  n.Sum = int64_t{n.Size} - FDefault;
  if (n.L >= 0) n.Sum += FNodes[static_cast<size_t>(n.L)].Sum;
  if (n.R >= 0) n.Sum += FNodes[static_cast<size_t>(n.R)].Sum;
}

// L: keys below Key; R: the others.
void TGridAxis::Split(int32_t t, int32_t Key, int32_t& L, int32_t& R) {
  if (t < 0) {
    L = R = -1;
    return;
  }
  Node& n = FNodes[static_cast<size_t>(t)];
  if (n.Key < Key) {
    // The output reference is this node's own child link, so the recursion rewires the tree in
    // place. It stays valid because Split never adds nodes.
    Split(n.R, Key, FNodes[static_cast<size_t>(t)].R, R);
    L = t;
  } else {
    Split(n.L, Key, L, FNodes[static_cast<size_t>(t)].L);
    R = t;
  }
  Pull(t);
}

// Every key in L must be below every key in R, since only priorities are compared here. The higher
// priority becomes the root, which keeps the heap order.
int32_t TGridAxis::Merge(int32_t L, int32_t R) {
  if (L < 0) return R;
  if (R < 0) return L;
  if (FNodes[static_cast<size_t>(L)].Prio > FNodes[static_cast<size_t>(R)].Prio) {
    const int32_t m = Merge(FNodes[static_cast<size_t>(L)].R, R);
    FNodes[static_cast<size_t>(L)].R = m;
    Pull(L);
    return L;
  }
  const int32_t m = Merge(L, FNodes[static_cast<size_t>(R)].L);
  FNodes[static_cast<size_t>(R)].L = m;
  Pull(R);
  return R;
}

// Only returns the slots for reuse; the caller must already have cut the subtree off from the
// root.
void TGridAxis::Free(int32_t t) {
  // Iterative: a subtree may be deep when many keys go at once.
  std::vector<int32_t> stack;
  if (t >= 0) stack.push_back(t);
  while (!stack.empty()) {
    const int32_t u = stack.back();
    stack.pop_back();
    const Node& n = FNodes[static_cast<size_t>(u)];
    if (n.L >= 0) stack.push_back(n.L);
    if (n.R >= 0) stack.push_back(n.R);
    FFree.push_back(u);
    --FNodeCount;
  }
}

void TGridAxis::Clear() {
  FNodes.clear();
  FFree.clear();
  FRoot = -1;
  FNodeCount = 0;
}

int32_t TGridAxis::Find(int32_t Key) const {
  int32_t t = FRoot;
  while (t >= 0) {
    const Node& n = FNodes[static_cast<size_t>(t)];
    if (n.Key == Key) return t;
    t = Key < n.Key ? n.L : n.R;
  }
  return -1;
}

// Going right takes in the node and its whole left subtree at once, so one descent is enough. With
// default 20 and own sizes 50 at index 2 and 10 at index 5, DeltaBefore(5) is 30: index 5 itself
// is not counted.
int64_t TGridAxis::DeltaBefore(int32_t Key) const {
  int64_t sum = 0;
  int32_t t = FRoot;
  while (t >= 0) {
    const Node& n = FNodes[static_cast<size_t>(t)];
    if (n.Key < Key) {
      sum += int64_t{n.Size} - FDefault;
      if (n.L >= 0) sum += FNodes[static_cast<size_t>(n.L)].Sum;
      t = n.R;
    } else {
      t = n.L;
    }
  }
  return sum;
}

void TGridAxis::SetCount(int32_t Value) {
  Value = std::clamp(Value, 0, MaxGridCount);
  if (Value < FCount && FRoot >= 0) {
    int32_t l, r;
    // Own sizes at or past the new count are dropped, so growing again later brings those indexes
    // back at the default size.
    Split(FRoot, Value, l, r);
    Free(r);
    FRoot = l;
  }
  FCount = Value;
  if (FNodeCount == 0) Clear();
}

void TGridAxis::SetDefaultSize(int32_t Value) {
  FDefault = ClampSize(Value);
  // Stored sums are relative to the old default, so all own sizes are discarded with it.
  Clear();
}

void TGridAxis::SetLineWidth(int32_t Value) { FLine = ClampSize(Value); }

int32_t TGridAxis::Size(int32_t Index) const {
  if (Index < 0 || Index >= FCount) return FDefault;
  const int32_t t = Find(Index);
  return t >= 0 ? FNodes[static_cast<size_t>(t)].Size : FDefault;
}

void TGridAxis::SetSize(int32_t Index, int32_t Value) {
  if (Index < 0 || Index >= FCount) return;
  Value = ClampSize(Value);
  const int32_t t = Find(Index);
  if (t >= 0 && Value != FDefault) {
    // The same key: only the sums on the path change.
    FNodes[static_cast<size_t>(t)].Size = Value;
    int32_t l, mid, r;
    // Cutting the node out and merging it back pulls every node above it, so their sums pick up
    // the new size.
    Split(FRoot, Index, l, r);
    Split(r, Index + 1, mid, r);
    Pull(mid);
    FRoot = Merge(Merge(l, mid), r);
    return;
  }
  // Only sizes that differ from the default get a node.
  if (t < 0 && Value == FDefault) return;
  int32_t l, mid, r;
  Split(FRoot, Index, l, r);
  Split(r, Index + 1, mid, r);
  if (mid >= 0) Free(mid);
  mid = Value == FDefault ? -1 : NewNode(Index, Value);
  FRoot = Merge(Merge(l, mid), r);
  if (FNodeCount == 0) Clear();
}

// Index may equal FCount, which gives the end of the last line. With default 20, line width 1 and
// a DeltaBefore of 30, Start(5) is 5 * 21 + 30 = 135.
int64_t TGridAxis::Start(int32_t Index) const {
  Index = std::clamp(Index, 0, FCount);
  return int64_t{Index} * (int64_t{FDefault} + FLine) + DeltaBefore(Index);
}

// Gives -1 before the axis and FCount at or past its end. An offset on the line after an index
// belongs to that index.
int32_t TGridAxis::IndexAt(int64_t Offset) const {
  if (Offset < 0) return -1;
  if (Offset >= Total()) return FCount;
  // The last index that starts at or before Offset.
  int32_t lo = 0, hi = FCount - 1;
  while (lo < hi) {
    // Rounds up: with lo 2 and hi 3, rounding down would pick 2 again and the loop might never
    // end.
    const int32_t mid = lo + (hi - lo + 1) / 2;
    if (Start(mid) <= Offset)
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo;
}

// Finds the smallest key at or above From, or FCount if there is none.
int32_t TGridAxis::NextOwn(int32_t From) const {
  int32_t best = FCount;
  int32_t t = FRoot;
  while (t >= 0) {
    const Node& n = FNodes[static_cast<size_t>(t)];
    if (n.Key >= From) {
      best = n.Key;
      t = n.L;
    } else {
      t = n.R;
    }
  }
  return best;
}

void TGridAxis::Move(int32_t From, int32_t To) {
  if (From < 0 || To < 0 || From >= FCount || To >= FCount || From == To || FRoot < 0) return;
  // Own sizes between the two shift: take the keys out in order, renumber and
  // build again (a move is rare and user-driven).
  std::vector<std::pair<int32_t, int32_t>> own;
  own.reserve(static_cast<size_t>(FNodeCount));
  std::vector<int32_t> stack;
  for (int32_t t = FRoot; t >= 0 || !stack.empty();) {
    while (t >= 0) {
      stack.push_back(t);
      t = FNodes[static_cast<size_t>(t)].L;
    }
    t = stack.back();
    stack.pop_back();
    const Node& n = FNodes[static_cast<size_t>(t)];
    int32_t k = n.Key;
    // Moving 2 to 5 turns keys 3, 4, 5 into 2, 3, 4 and key 2 into 5; keys outside that range
    // stay.
    if (k == From)
      k = To;
    else if (From < To && k > From && k <= To)
      --k;
    else if (From > To && k >= To && k < From)
      ++k;
    own.emplace_back(k, n.Size);
    t = n.R;
  }
  // The moved key may now be out of place, and the merges below need ascending keys.
  std::sort(own.begin(), own.end());
  Clear();
  for (const auto& [k, s] : own) FRoot = Merge(FRoot, NewNode(k, s));
}

}  // namespace qel
