// The pooled string table.
//
// Finding room for a text is first fit over the pools; a small max-tree over the
// room left in each pool answers it in O(log pools) instead of a walk over all
// of them.  Sorting without a key hook reads every key once and sorts by their
// ranks (Qel_dstruct_strsort.cpp): the exchanges, and so the final order and the
// progress steps, are exactly those of comparing the texts every time.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <new>

#include "qel/core/Qel_dstruct.h"
#include "qel/core/Qel_streams.h"
#include "qel/core/Qel_stringl.h"
#include "qel/core/detail/DStruct.h"
#include "qel/core/detail/Entry.h"
#include "qel/core/detail/NoMemory.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/System.h"
#include "qel/platform/TextFile.h"

namespace qel {

namespace {

// Offsets inside a pool are 1-based and at most 32767, so they fit the low 16 bits of a cell
// reference; the pool number takes the high 16 bits.
constexpr int32_t kPoolBytes = 32768;
// Reference arrays beyond this many entries are refused like a failed allocation.
constexpr uint64_t kMaxRefs = uint64_t{1} << 32;

int CompareBytes(std::string_view a, std::string_view b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool EqualText(std::string_view a, std::string_view b, bool MatchCase) {
  return MatchCase ? a == b : SameText(a, b);
}

// Whether Text contains Sub (Sub already lower case unless MatchCase).
bool ContainsText(std::string_view Text, std::string_view Sub, bool MatchCase) {
  // An empty Sub matches nothing here, so FindCell with an empty text returns false, whereas
  // EqualText with MatchCase accepts an empty cell for an empty text.
  if (Sub.empty() || Sub.size() > Text.size()) return false;
  if (MatchCase) return Text.find(Sub) != std::string_view::npos;
  // Only the Text side is folded, byte by byte. With Text "xABc" and Sub "abc", i = 0 stops at
  // once, and at i = 1 k runs up to 3, which equals the length of Sub.
  for (size_t i = 0; i + Sub.size() <= Text.size(); ++i) {
    size_t k = 0;
    while (k < Sub.size() && detail::FoldedByte(Text[i + k]) == static_cast<unsigned char>(Sub[k])) ++k;
    if (k == Sub.size()) return true;
  }
  return false;
}

// At most 255 bytes, never ending inside a UTF-8 sequence.
std::string_view ShortString(std::string_view s) { return Utf8Head(s, 255); }

[[noreturn]] void OutOfMemory() { throw EQELDStructError("Class TStringArray: out of memory"); }

// Accepts a decimal integer that fills the whole trimmed text. "12x" fails because parsing stops
// before the end, and a number too large for 64 bits fails through r.ec. After a false result v
// must not be used, since "12x" has already stored 12 in it.
bool ParseInt(std::string_view s, int64_t& v) {
  const std::string t = Trim(s);
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  return !t.empty() && r.ec == std::errc() && r.ptr == t.data() + t.size();
}

}  // namespace

// The pool number has 16 bits in a cell reference and 0 is kept for "no text", which leaves 1 to
// 65535. A higher limit would overflow the reference.
int32_t detail::MaxStringPools = 65535;

// ---- construction and copying ----------------------------------------------------------------

TStringArray::TStringArray(TComponent* AOwner) {
  const auto failed = [] { throw EQELDStructError("Class TStringArray: failed to initialize (out of memory)"); };
  detail::Entry(failed, [&] {
    // References are stored column after column, FRAllocated entries each. Column 0 exists beside
    // the counted columns, so one column needs two blocks. A zero reference means an empty cell.
    FPoiArray.assign(2 * FRAllocated, 0);
    FSortIx.resize(FRAllocated);
    for (size_t i = 0; i < FRAllocated; ++i) FSortIx[i] = static_cast<int32_t>(i + 1);
    FRowAttrib.assign(FRAllocated, 0);
    FColAttrib.assign(1, 0);
    FStgPool.push_back(std::make_unique<TStringPool>());
    FFirstFree.push_back(1);
    // FindRoom reads the root of the tree without a check, so the tree has to exist before the
    // first text is stored.
    RebuildRoomTree();
    JoinOwner(AOwner);
  });
}

TStringArray::~TStringArray() {
  const detail::TNoCancel hold;
  FStgPool.clear();
}

void TStringArray::Assign(const TPersistent* Source) {
  detail::Entry(this, [&] {
    const auto* src = dynamic_cast<const TStringArray*>(Source);
    if (!src) {
      TComponent::Assign(Source);
      return;
    }
    if (src == this) return;
    try {
      std::vector<std::unique_ptr<TStringPool>> pools;
      pools.reserve(src->FStgPool.size());
      // The pools are copied by content, so the two arrays share no text. A reference holds a pool
      // number and an offset rather than an address, and therefore the copied FPoiArray fits the
      // copied pools as it is.
      for (const auto& p : src->FStgPool) pools.push_back(std::make_unique<TStringPool>(*p));
      FPoiArray = src->FPoiArray;
      FSortIx = src->FSortIx;
      FRowAttrib = src->FRowAttrib;
      FColAttrib = src->FColAttrib;
      FFirstFree = src->FFirstFree;
      FStgPool = std::move(pools);
    } catch (const std::bad_alloc&) {
      throw;
    }
    FNCol = src->FNCol;
    FNRow = src->FNRow;
    FAllocRowsBy = src->FAllocRowsBy;
    FRAllocated = src->FRAllocated;
    OnChange = src->OnChange;
    OnPercentDone = src->OnPercentDone;
    OnBeforeSortExchange = src->OnBeforeSortExchange;
    // The tree is derived from FFirstFree and is rebuilt here instead of copied; without this
    // FindRoom would answer for the old pools.
    RebuildRoomTree();
  });
}

void TStringArray::AssignTo(TPersistent* Dest) const {
  detail::Entry(this, [&] {
    if (auto* d = dynamic_cast<TStringArray*>(Dest)) d->Assign(this);
    else TComponent::AssignTo(Dest);
  });
}

void TStringArray::Changed() {
  // Every single cell write ends here, so the entry is opened only when a handler is set.
  if (OnChange) detail::Entry(this, [this] { detail::CallApplication(OnChange, this); });
}

// ---- pools -----------------------------------------------------------------------------------
// A text of length L fits pool k when FirstFree(k) + L < 32768; the tree keeps
// the largest such L (the room) per subtree.

void TStringArray::RebuildRoomTree() {
  // The tree is laid out like a heap: root at index 1, children of n at 2n and 2n + 1, index 0
  // unused. Five pools give 8 leaves at indices 8 to 15. The three leaves without a pool hold -1,
  // which is below any text length, so the search cannot end in them.
  FRoomLeaves = std::bit_ceil(std::max<size_t>(FStgPool.size(), 1));
  FRoomTree.assign(2 * FRoomLeaves, -1);
  for (size_t i = 0; i < FFirstFree.size(); ++i) FRoomTree[FRoomLeaves + i] = kPoolBytes - 1 - FFirstFree[i];
  // Goes from the last inner node down to the root so that both children are final when a node is
  // computed. With a single leaf the loop does not run, because that leaf at index 1 is the root
  // itself.
  for (size_t n = FRoomLeaves - 1; n >= 1; --n) FRoomTree[n] = std::max(FRoomTree[2 * n], FRoomTree[2 * n + 1]);
}

// Keeps FFirstFree and the tree in step, so a change of one pool's offset should go through here
// or be followed by RebuildRoomTree. A pool filled to the last byte has offset 32768 and room -1,
// and then refuses even an empty text, which still needs its length byte.
void TStringArray::SetFirstFree(int32_t Pool, int32_t Offset) {
  FFirstFree[static_cast<size_t>(Pool - 1)] = Offset;
  size_t n = FRoomLeaves + static_cast<size_t>(Pool - 1);
  FRoomTree[n] = kPoolBytes - 1 - Offset;
  for (n /= 2; n >= 1; n /= 2) {
    const int32_t m = std::max(FRoomTree[2 * n], FRoomTree[2 * n + 1]);
    if (FRoomTree[n] == m) break;  // nothing above changes
    FRoomTree[n] = m;
  }
}

// Returns the lowest-numbered pool with room for L bytes, or 0 if there is none. With rooms 10,
// 50, 200, 300 and L = 100, the left half has a maximum of 50, so the path goes right to node 3
// and then left to leaf 6, which is pool 6 - 4 + 1 = 3.
int32_t TStringArray::FindRoom(int32_t L) const {
  if (FRoomTree[1] < L) return 0;
  // The subtree below n has room for L at each step. If the left child lacks it, the right child
  // must have it, so one comparison per level is enough; trying left first gives the first fit.
  size_t n = 1;
  while (n < FRoomLeaves) n = FRoomTree[2 * n] >= L ? 2 * n : 2 * n + 1;
  return static_cast<int32_t>(n - FRoomLeaves) + 1;
}

int32_t TStringArray::AddPool() {
  return detail::Entry(this, [&]() -> int32_t {
    // Checked before anything is added, so the refusal leaves the pools as they were.
    if (NumBuffers() >= detail::MaxStringPools)
      throw EQELDStructError("Class TStringArray: no room for more text (all " +
                             std::to_string(detail::MaxStringPools) + " pools in use)");
    try {
      FStgPool.push_back(std::make_unique<TStringPool>());
      FFirstFree.push_back(1);
    } catch (const std::bad_alloc&) {
      // The pool went in but its offset did not. Dropping the pool again keeps both vectors the
      // same length, as the pool number indexes both.
      if (FStgPool.size() > FFirstFree.size()) FStgPool.pop_back();
      OutOfMemory();
    }
    const int32_t k = NumBuffers();
    // The leaves run out when the count passes a power of two: the fifth pool turns 4 leaves into
    // 8 and every node index changes. Otherwise a spare leaf is waiting and just its path to the
    // root is updated.
    if (static_cast<size_t>(k) > FRoomLeaves) RebuildRoomTree();
    else SetFirstFree(k, 1);
    return k;
  });
}

int32_t TStringArray::FirstFree(int32_t Pool) const {
  return Pool < 1 || Pool > NumBuffers() ? 0 : FFirstFree[static_cast<size_t>(Pool - 1)];
}

// ---- cells -----------------------------------------------------------------------------------

int32_t TStringArray::PhysRow(int32_t r) const {
  // Translates a row as the caller sees it into the row where it is stored. The result 0 stands
  // for "no such row", and CellText turns it into an empty text, so readers can pass it on
  // unchecked.
  if (r < 1 || r > FNRow) return 0;
  const int32_t p = FSortIx[static_cast<size_t>(r - 1)];
  return p >= 1 && p <= FNRow ? p : 0;
}

// Takes a physical row. The view points into the pool, so it is good only until that cell is
// rewritten or the pools are cleared or compacted.
std::string_view TStringArray::CellText(int32_t c, int32_t PhysR) const {
  if (c < 0 || c > FNCol || PhysR < 1 || PhysR > FNRow) return {};
  const uint32_t ref = RefAt(c, PhysR);
  if (ref == 0) return {};
  // The high half of the reference is the pool number and the low half the offset of the length
  // byte, both 1-based. 0x00020005 means FStgPool[1], length at byte index 4, text from index 5.
  const uint8_t* p = FStgPool[(ref >> 16) - 1]->data() + (ref & 0xFFFF) - 1;
  return {reinterpret_cast<const char*>(p + 1), p[0]};
}

// S may be the text of another cell: pools never move, and a text is written
// either into this cell's own slot or past the last live text of a pool.
void TStringArray::SetCellPhys(int32_t c, int32_t PhysR, std::string_view S) {
  // The length is stored in a single byte, so the text is cut before L is taken from it.
  S = ShortString(S);
  const auto L = static_cast<int32_t>(S.size());
  uint32_t& ref = Ref(c, PhysR);
  if (ref != 0) {
    uint8_t* p = FStgPool[(ref >> 16) - 1]->data() + (ref & 0xFFFF) - 1;
    // A slot does not remember its former size. After "abcdef" is replaced by "abc" the length is
    // 3, so "abcd" no longer fits in place and gets a new slot. The move allows S to be part of
    // this cell's own text.
    if (p[0] >= L) {  // in place; the slot keeps only the new length
      p[0] = static_cast<uint8_t>(L);
      if (!S.empty()) std::memmove(p + 1, S.data(), S.size());
      Changed();
      return;
    }
  }
  int32_t k = FindRoom(L);
  // A new pool holds any text of up to 255 bytes, so no second search is needed. If AddPool
  // throws, the cell still refers to its old text.
  if (k == 0) k = AddPool();
  const int32_t f = FFirstFree[static_cast<size_t>(k - 1)];
  uint8_t* p = FStgPool[static_cast<size_t>(k - 1)]->data() + f - 1;
  p[0] = static_cast<uint8_t>(L);
  if (!S.empty()) std::memmove(p + 1, S.data(), S.size());
  // The old slot is simply left behind; its bytes come back with GarbageCollection or Clear.
  // Repeatedly lengthening a text therefore uses up pool space.
  Ref(c, PhysR) = (static_cast<uint32_t>(k) << 16) + static_cast<uint32_t>(f);
  // The slot takes L + 1 bytes. With f = 1 and L = 3 the length is at byte index 0, the text at 1
  // to 3, and the next slot starts at offset 5.
  SetFirstFree(k, f + L + 1);
  Changed();
}

std::string TStringArray::Elem(int32_t c, int32_t r) const {
  return detail::Entry(this, [&]() -> std::string { return std::string(CellText(c, PhysRow(r))); });
}

// Avoids the copy that Elem makes, at the price of the limited lifetime described at CellText.
std::string_view TStringArray::ElemView(int32_t c, int32_t r) const { return CellText(c, PhysRow(r)); }

// The row is the one in sorted order. Positions outside the array are ignored; the array does not
// grow to take them.
void TStringArray::SetElem(int32_t c, int32_t r, std::string_view S) {
  const int32_t p = PhysRow(r);
  if (c < 0 || c > FNCol || p == 0) return;
  SetCellPhys(c, p, S);
}

double TStringArray::AsNumber(int32_t c, int32_t r) const {
  return detail::Entry(this, [&]() -> double {
    const std::string text = Elem(c, r);
    // A decimal comma is accepted as well as a point, so "1,5" reads as 1.5. A blank cell, and
    // equally a cell outside the array, gives 0 instead of an error.
    const std::string t = ReplaceCharInString(StripLTBlanks(text), ',', '.');
    if (t.empty()) return 0;
    Extended v = 0;
    if (!TryStrToFloat(t, v, '.'))
      throw EQELDStructError("Class TStringArray: invalid numeric string: [" + std::to_string(c) + "," +
                             std::to_string(r) + "]: " + text);
    return static_cast<double>(v);
  });
}

int32_t TStringArray::AsInteger(int32_t c, int32_t r) const {
  return detail::Entry(this, [&]() -> int32_t {
    const double v = AsNumber(c, r);
    // The limits are symmetric, so -2147483648 comes back as -2147483647. Clamping comes before
    // rounding because the rounded value has to fit the 32-bit result.
    if (v < -2147483647.0) return -2147483647;
    if (v > 2147483647.0) return 2147483647;
    return Round<int32_t>(v);
  });
}

uint8_t TStringArray::RowAttrib(int32_t r) const {
  const int32_t p = PhysRow(r);
  return p == 0 ? 0 : FRowAttrib[static_cast<size_t>(p - 1)];
}

// Does not check PhysR: callers pass a physical row from 1 to FNRow.
void TStringArray::SetRowAttribPhys(int32_t PhysR, uint8_t Value) {
  FRowAttrib[static_cast<size_t>(PhysR - 1)] = Value;
  Changed();
}

void TStringArray::SetRowAttrib(int32_t r, uint8_t Value) {
  const int32_t p = PhysRow(r);
  if (p != 0) SetRowAttribPhys(p, Value);
}

uint8_t TStringArray::ColAttrib(int32_t c) const {
  // Column 0 holds texts but has no attribute, so entry 0 of FColAttrib belongs to column 1.
  return c < 1 || c > FNCol ? 0 : FColAttrib[static_cast<size_t>(c - 1)];
}

void TStringArray::SetColAttrib(int32_t c, uint8_t Value) {
  if (c < 1 || c > FNCol) return;
  FColAttrib[static_cast<size_t>(c - 1)] = Value;
  Changed();
}

int32_t TStringArray::SortOrder(int32_t ix) const {
  return ix < 1 || ix > FNRow ? -1 : FSortIx[static_cast<size_t>(ix - 1)];
}

void TStringArray::SetSortOrder(int32_t ix, int32_t Value) {
  // Range is checked but duplicates are not, as setting the entries one by one passes through
  // orders that list a row twice. The finished order should name each row once; otherwise
  // CommitSorting loses the row that is missing.
  if (ix >= 1 && ix <= FNRow && Value >= 1 && Value <= FNRow) FSortIx[static_cast<size_t>(ix - 1)] = Value;
}

// ---- shape -----------------------------------------------------------------------------------

bool TStringArray::Resize(int32_t Nc, int32_t Nr) {
  return detail::Entry(false, [&]() -> bool {
    // An unchanged size returns before the sort order is touched. A successful change of size puts
    // the rows back into physical order, which is why InsertRow and RemoveRow save the order
    // first.
    if (Nc == FNCol && Nr == FNRow) return true;
    if (Nc <= 0 || Nr <= 0) return false;
    bool ok = true;
    // Fewer columns within the rows allocated keep the storage: the first
    // columns stay where they are (removing a column never fails for memory).
    if (Nc > FNCol || static_cast<size_t>(Nr) > FRAllocated) {
      const uint64_t step = static_cast<uint64_t>(std::max(FAllocRowsBy, 1));
      // Rounds the rows up to a multiple of the step: with a step of 100, 250 rows give 100 * (249
      // / 100 + 1) = 300, and exactly 300 rows stay 300.
      const uint64_t alloc = step * ((static_cast<uint64_t>(Nr) - 1) / step + 1);
      try {
        // The extra column is column 0. The product is formed in 64 bits and refused here, so an
        // oversized request takes the same path as a failed allocation.
        if (alloc * (static_cast<uint64_t>(Nc) + 1) > kMaxRefs) throw std::bad_alloc();
        std::vector<uint32_t> poi(static_cast<size_t>(alloc * (static_cast<uint64_t>(Nc) + 1)), 0);
        std::vector<int32_t> six(static_cast<size_t>(alloc));
        std::vector<uint8_t> ra(static_cast<size_t>(alloc), 0);
        std::vector<uint8_t> ca(static_cast<size_t>(Nc), 0);
        const int32_t keepRows = std::min(Nr, FNRow);
        const int32_t keepCols = std::min(Nc, FNCol);
        // The distance between columns grows from FRAllocated to alloc, so each column is copied
        // on its own. Going from 100 to 200 rows, column 2 moves from entry 200 to entry 400.
        for (int32_t c = 0; c <= keepCols; ++c)
          std::copy_n(FPoiArray.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(c) * FRAllocated), keepRows,
                      poi.begin() + static_cast<ptrdiff_t>(static_cast<uint64_t>(c) * alloc));
        std::copy_n(FRowAttrib.begin(), keepRows, ra.begin());
        std::copy_n(FColAttrib.begin(), keepCols, ca.begin());
        for (size_t i = 0; i < six.size(); ++i) six[i] = static_cast<int32_t>(i + 1);
        // Everything that can fail for memory is done by now. The swaps do not throw, so a failed
        // allocation leaves contents and size as they were.
        FPoiArray.swap(poi);
        FSortIx.swap(six);
        FRowAttrib.swap(ra);
        FColAttrib.swap(ca);
        FRAllocated = static_cast<size_t>(alloc);
        FNCol = Nc;
        FNRow = Nr;
      } catch (const std::bad_alloc&) {
        ok = false;
      }
    } else {
      if (Nc < FNCol) {
        // As the columns lie one after another, cutting the end of the vector removes exactly the
        // last ones. Their texts stay in the pools as unused bytes.
        FPoiArray.resize(static_cast<size_t>(Nc + 1) * FRAllocated);
        FColAttrib.resize(static_cast<size_t>(Nc));
        for (size_t i = 0; i < FSortIx.size(); ++i) FSortIx[i] = static_cast<int32_t>(i + 1);
        FNCol = Nc;
      }
      // Clears the rows between the old and the new count in either direction, so a row that is
      // cut off and later added again starts empty.
      const int32_t lo = std::min(Nr, FNRow), hi = std::max(Nr, FNRow);
      for (int32_t c = 0; c <= FNCol; ++c)
        std::fill_n(FPoiArray.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(c) * FRAllocated + lo), hi - lo,
                    0u);
      if (Nr > FNRow) std::fill_n(FRowAttrib.begin() + lo, hi - lo, uint8_t{0});
      for (int32_t i = 0; i < Nr; ++i) FSortIx[static_cast<size_t>(i)] = i + 1;
      FNRow = Nr;
    }
    Changed();
    return ok;
  });
}

int32_t TStringArray::AddRow() {
  return detail::Entry(this, [&]() -> int32_t {
    // The new row is the last one, in physical and in displayed order, because Resize has reset
    // the sorting. At INT32_MAX rows nothing is added and the old count is returned.
    if (FNRow < INT32_MAX && !Resize(FNCol, FNRow + 1)) EntryNoMemory(this);
    return FNRow;
  });
}

// Empties the cells, attributes and sorting but keeps the number of rows and columns.
void TStringArray::Clear() {
  detail::Entry(this, [&] {
    std::fill(FPoiArray.begin(), FPoiArray.end(), 0u);
    for (size_t i = 0; i < FSortIx.size(); ++i) FSortIx[i] = static_cast<int32_t>(i + 1);
    std::fill(FRowAttrib.begin(), FRowAttrib.end(), uint8_t{0});
    std::fill(FColAttrib.begin(), FColAttrib.end(), uint8_t{0});
    // One pool stays for the next text. Its old bytes need no erasing: no reference points to them
    // now, and a new slot writes its own length byte.
    FStgPool.resize(1);
    FFirstFree.assign(1, 1);
    RebuildRoomTree();
  });
}

void TStringArray::Fill(std::string_view S) {
  detail::Entry(this, [&] {
    // An empty text takes the shorter way through Clear, which also resets attributes and sort
    // order; a non-empty one leaves both alone.
    if (S.empty()) {
      Clear();
      return;
    }
    const std::string s(S);  // S may be one of our own texts
    for (int32_t c = 0; c <= FNCol; ++c)
      for (int32_t r = 1; r <= FNRow; ++r) SetElem(c, r, s);
  });
}

bool TStringArray::ColumnEmpty(int32_t ACol) const {
  return detail::Entry(this, [&]() -> bool {
    if (ACol < 0 || ACol > FNCol) return true;
    // Each row counts alike, so the physical rows are read directly without going through the sort
    // order. Cells holding nothing but spaces count as empty.
    for (int32_t r = 1; r <= FNRow; ++r)
      if (CellText(ACol, r).find_first_not_of(' ') != std::string_view::npos) return false;
    return true;
  });
}

bool TStringArray::RowEmpty(int32_t ARow) const {
  return detail::Entry(this, [&]() -> bool {
    const int32_t p = PhysRow(ARow);
    // Column 0 is left out, so a row with text only there is reported as empty. A row that does
    // not exist is empty too.
    for (int32_t c = 1; c <= FNCol && p != 0; ++c)
      if (CellText(c, p).find_first_not_of(' ') != std::string_view::npos) return false;
    return true;
  });
}

void TStringArray::CopyRow(int32_t Source, int32_t Target) {
  detail::Entry(this, [&] {
    const int32_t ps = PhysRow(Source), pt = PhysRow(Target);
    if (ps == 0 || pt == 0) return;
    // Copies the texts into slots of the target instead of sharing references. Two cells on one
    // slot would both change when either is rewritten in place.
    for (int32_t c = 0; c <= FNCol; ++c) SetCellPhys(c, pt, CellText(c, ps));
    SetRowAttribPhys(pt, FRowAttrib[static_cast<size_t>(ps - 1)]);
  });
}

// The new row takes the physical place p of row r, and later physical rows move up by one. With
// the order 3, 1, 2 and r = 2, p is 1 and the new order is 4, 1, 2, 3: the old rows keep their
// sequence around the new one.
void TStringArray::InsertRow(int32_t r) {
  detail::Entry(this, [&] {
    const int32_t p = PhysRow(r);
    if (p == 0 || FNRow == INT32_MAX) return;
    const int32_t oldN = FNRow;
    // Saved before Resize, which overwrites FSortIx with 1, 2, 3 and so on.
    std::vector<int32_t> order(FSortIx.begin(), FSortIx.begin() + oldN);
    if (!Resize(FNCol, oldN + 1)) EntryNoMemory(this);
    // Runs from the last row downwards so that each row is copied before its place is overwritten.
    for (int32_t q = oldN; q >= p; --q) {
      for (int32_t c = 0; c <= FNCol; ++c) SetCellPhys(c, q + 1, CellText(c, q));
      SetRowAttribPhys(q + 1, FRowAttrib[static_cast<size_t>(q - 1)]);
    }
    // Row p still holds the text that was just copied to p + 1; emptying it leaves the copy alone
    // because that has its own slot.
    for (int32_t c = 0; c <= FNCol; ++c) SetCellPhys(c, p, {});
    SetRowAttribPhys(p, 0);
    auto shifted = [p](int32_t v) { return v >= p ? v + 1 : v; };
    for (int32_t k = 1; k < r; ++k) FSortIx[static_cast<size_t>(k - 1)] = shifted(order[static_cast<size_t>(k - 1)]);
    FSortIx[static_cast<size_t>(r - 1)] = p;
    for (int32_t k = r + 1; k <= oldN + 1; ++k)
      FSortIx[static_cast<size_t>(k - 1)] = shifted(order[static_cast<size_t>(k - 2)]);
  });
}

void TStringArray::RemoveRow(int32_t r) {
  detail::Entry(this, [&] {
    const int32_t p = PhysRow(r);
    if (p == 0) return;
    // Resize refuses zero rows, so the last remaining row is emptied instead of removed.
    if (FNRow == 1) {
      for (int32_t c = 0; c <= FNCol; ++c) SetCellPhys(c, p, {});
      SetRowAttribPhys(p, 0);
      return;
    }
    const int32_t oldN = FNRow;
    std::vector<int32_t> order;
    order.reserve(static_cast<size_t>(oldN - 1));
    for (int32_t k = 1; k <= oldN; ++k) {
      const int32_t v = FSortIx[static_cast<size_t>(k - 1)];
      // Physical rows above p move down by one, and so do their entries. Removing r = 2 from the
      // order 3, 1, 2 takes out physical row 1 and leaves 2, 1.
      if (k != r) order.push_back(v > p ? v - 1 : v);
    }
    // Runs upwards, opposite to InsertRow, since here each row moves into the place before it.
    for (int32_t q = p + 1; q <= oldN; ++q) {
      for (int32_t c = 0; c <= FNCol; ++c) SetCellPhys(c, q - 1, CellText(c, q));
      SetRowAttribPhys(q - 1, FRowAttrib[static_cast<size_t>(q - 1)]);
    }
    // Shrinking the rows keeps the storage, so this step needs no new memory. It resets the order,
    // so the saved one has to be written back afterwards.
    Resize(FNCol, oldN - 1);
    std::copy(order.begin(), order.end(), FSortIx.begin());
  });
}

void TStringArray::InsertColumn(int32_t c) {
  detail::Entry(this, [&] {
    if (c < 1 || c > FNCol || FNCol == INT32_MAX) return;
    const int32_t oldNc = FNCol;
    if (!Resize(oldNc + 1, FNRow)) EntryNoMemory(this);
    // Goes from right to left so that no column is overwritten before it has been copied. FNCol
    // has grown by then, which makes column oldNc + 1 a valid target. The rows are in physical
    // order again after Resize.
    for (int32_t col = oldNc; col >= c; --col) {
      for (int32_t q = 1; q <= FNRow; ++q) SetCellPhys(col + 1, q, CellText(col, q));
      SetColAttrib(col + 1, FColAttrib[static_cast<size_t>(col - 1)]);
    }
    for (int32_t q = 1; q <= FNRow; ++q) SetCellPhys(c, q, {});
    SetColAttrib(c, 0);
  });
}

void TStringArray::RemoveColumn(int32_t c) {
  detail::Entry(this, [&] {
    if (c < 1 || c > FNCol) return;
    if (FNCol == 1) {
      for (int32_t q = 1; q <= FNRow; ++q) SetCellPhys(1, q, {});
      SetColAttrib(1, 0);
      return;
    }
    for (int32_t col = c; col < FNCol; ++col) {
      for (int32_t q = 1; q <= FNRow; ++q) SetCellPhys(col, q, CellText(col + 1, q));
      // FColAttrib is 0-based, so index col is the attribute of column col + 1, the one moving
      // left.
      SetColAttrib(col, FColAttrib[static_cast<size_t>(col)]);
    }
    // The last column is now a duplicate of the one before it, or the removed column itself, and
    // falls away with the end of the storage.
    Resize(FNCol - 1, FNRow);
  });
}

// ---- sorting ---------------------------------------------------------------------------------

std::string TStringArray::BeforeSortExchange(std::string_view InString) {
  // The result starts as a copy of the cell text, so a handler that leaves it alone sorts that
  // cell by its own text.
  std::string in(InString), out(InString);
  detail::CallApplication(OnBeforeSortExchange, this, in, out);
  return out;
}

void TStringArray::Sort(int32_t Col, int32_t ColSec, bool Ascending) {
  detail::Entry(this, [&] {
    // Without a hook the key read once is the key of every comparison.
    if (!OnBeforeSortExchange) return SortKeysOnce(Col, ColSec, Ascending, nullptr);
    detail::CallApplication(OnPercentDone, this, 0);
    const int32_t n = FNRow;
    const double estimate = CombSortEstimate(n);
    if (n > 1) {
      // Every pass compares the pairs i, i + gap; the count of comparisons made so
      // far drives the progress.
      double compared = 0;
      int32_t gap = n;
      // Calls the hook anew for each key of each comparison, so it should give the same answer for
      // the same text throughout a sort. The row here is a 0-based index into FSortIx.
      auto key = [&](int32_t c, int32_t r) { return BeforeSortExchange(CellText(c, FSortIx[static_cast<size_t>(r)])); };
      CombSort(
          0, n - 1, n,
          [&](int32_t i, int32_t j) {
            const std::string a = key(Col, i), b = key(Col, j);
            int c = detail::CompareFolded(a, b);
            // The second column is read only on a tie, which saves hook calls. Column 0 cannot
            // serve as the second key, because 0 means there is none.
            if (c == 0 && ColSec > 0) c = detail::CompareFolded(key(ColSec, i), key(ColSec, j));
            // Strict in both directions: equal keys do not ask for an exchange.
            return Ascending ? c > 0 : c < 0;
          },
          [&](int32_t i, int32_t j) { std::swap(FSortIx[static_cast<size_t>(i)], FSortIx[static_cast<size_t>(j)]); },
          [&] {
            gap = CombSortNextGap(gap);
            // A pass with a given gap compares n - gap pairs: 10 rows and a gap of 7 make 3
            // comparisons. Setting the sum against the estimate gives the percentage.
            compared += n - gap;
            detail::CallApplication(OnPercentDone, this, Round<int32_t>(compared / estimate * 100));
          });
      Changed();
    }
    detail::CallApplication(OnPercentDone, this, 100);
  });
}

void TStringArray::UnSort() {
  detail::Entry(this, [&] {
    // Sort exchanges only entries of FSortIx, so restoring 1, 2, 3 brings back the stored order.
    // After CommitSorting the earlier order is gone.
    for (int32_t i = 0; i < FNRow; ++i) FSortIx[static_cast<size_t>(i)] = i + 1;
    Changed();
  });
}

// Makes the sorted order the physical one by moving references; the texts stay where they are and
// no pool space is used. With the order 3, 1, 2 a column of references a, b, c becomes c, a, b.
void TStringArray::CommitSorting() {
  detail::Entry(this, [&] {
    const auto n = static_cast<size_t>(FNRow);
    // Each column is gathered here before it is written back, since writing straight into it would
    // destroy references still to be read.
    std::vector<uint32_t> col(n);
    for (int32_t c = 0; c <= FNCol; ++c) {
      uint32_t* base = FPoiArray.data() + static_cast<size_t>(c) * FRAllocated;
      for (size_t k = 0; k < n; ++k) {
        const int32_t p = PhysRow(static_cast<int32_t>(k) + 1);
        col[k] = p == 0 ? 0 : base[p - 1];
      }
      std::copy(col.begin(), col.end(), base);
    }
    std::vector<uint8_t> attr(n);
    for (size_t k = 0; k < n; ++k) {
      const int32_t p = PhysRow(static_cast<int32_t>(k) + 1);
      attr[k] = p == 0 ? 0 : FRowAttrib[static_cast<size_t>(p - 1)];
    }
    std::copy(attr.begin(), attr.end(), FRowAttrib.begin());
    // Has to come last: PhysRow reads FSortIx for each column and for the attributes, and all of
    // them need the old order.
    for (size_t k = 0; k < n; ++k) FSortIx[k] = static_cast<int32_t>(k + 1);
  });
}

// Closes the gaps left by abandoned and shortened slots. A text stays in its pool and only its
// offset changes, so the number of pools remains the same. Views obtained from ElemView must not
// be used afterwards.
void TStringArray::GarbageCollection() {
  detail::Entry(this, [&] {
    // The live cells, in column and physical-row order, grouped by pool.
    const size_t pools = FStgPool.size();
    std::vector<size_t> start(pools + 1, 0);
    for (int32_t c = 0; c <= FNCol; ++c)
      for (int32_t q = 1; q <= FNRow; ++q)
        if (const uint32_t ref = RefAt(c, q)) ++start[ref >> 16];
    // Turns counts into ranges. Two live cells in pool 1 and three in pool 2 give 0, 2, 5, so the
    // cells of the 0-based pool k lie from start[k] up to, but not including, start[k + 1].
    for (size_t k = 1; k <= pools; ++k) start[k] += start[k - 1];
    std::vector<size_t> cells(start[pools]);
    // One write position per pool, kept apart from start because the ranges are needed again
    // below.
    std::vector<size_t> fill(start.begin(), start.end() - 1);
    for (int32_t c = 0; c <= FNCol; ++c)
      for (int32_t q = 1; q <= FNRow; ++q) {
        const size_t at = static_cast<size_t>(c) * FRAllocated + static_cast<size_t>(q - 1);
        if (const uint32_t ref = FPoiArray[at]) cells[fill[(ref >> 16) - 1]++] = at;
      }
    // Packing goes into a scratch pool because the cells come in column order, not in offset
    // order; packing in place could overwrite a text not yet copied.
    auto work = std::make_unique<TStringPool>();
    for (size_t k = 0; k < pools; ++k) {
      work->fill(0);
      const uint8_t* old = FStgPool[k]->data();
      uint32_t off = 1;
      for (size_t i = start[k]; i < start[k + 1]; ++i) {
        uint32_t& ref = FPoiArray[cells[i]];
        const uint8_t* p = old + (ref & 0xFFFF) - 1;
        std::memcpy(work->data() + off - 1, p, size_t{p[0]} + 1);
        // The old offset is read before this point, as the reference now describes the place in
        // the packed pool.
        ref = (static_cast<uint32_t>(k + 1) << 16) + off;
        off += uint32_t{p[0]} + 1;
      }
      // Exchanges the contents, so the scratch pool can be used again for the next round.
      std::swap(*FStgPool[k], *work);
      FFirstFree[k] = static_cast<int32_t>(off);
    }
    RebuildRoomTree();
  });
}

// ---- searching -------------------------------------------------------------------------------

bool TStringArray::FindCellIntern(std::string_view FindStr, bool MatchCase, int32_t ColLow, int32_t ColHigh,
                                  int32_t RowLow, int32_t RowHigh, int32_t& Col, int32_t& Row, bool Exact) const {
  // Folded once here, because ContainsText expects its search text in lower case already.
  const std::string find = MatchCase ? std::string(FindStr) : LowerCase(FindStr);
  // A -1 at either column limit selects all columns including column 0, whereas for rows both
  // limits must be -1. A single -1 for a row is clamped to 1.
  if (ColLow == -1 || ColHigh == -1) {
    ColLow = 0;
    ColHigh = FNCol;
  }
  if (RowLow == -1 && RowHigh == -1) {
    RowLow = 1;
    RowHigh = FNRow;
  }
  ColLow = std::clamp(ColLow, 0, FNCol);
  ColHigh = std::clamp(ColHigh, 0, FNCol);
  RowLow = std::clamp(RowLow, 1, FNRow);
  RowHigh = std::clamp(RowHigh, 1, FNRow);
  if (ColLow > ColHigh) std::swap(ColLow, ColHigh);
  if (RowLow > RowHigh) std::swap(RowLow, RowHigh);
  // Goes through the rows in sorted order and through each row from left to right, so the first
  // hit is the topmost, then the leftmost. Without a hit Col and Row keep their values.
  for (int32_t r = RowLow; r <= RowHigh; ++r) {
    const int32_t p = PhysRow(r);
    for (int32_t c = ColLow; c <= ColHigh; ++c) {
      const std::string_view t = CellText(c, p);
      if (Exact ? EqualText(t, find, MatchCase) : ContainsText(t, find, MatchCase)) {
        Col = c;
        Row = r;
        return true;
      }
    }
  }
  return false;
}

bool TStringArray::FindCell(std::string_view FindStr, bool MatchCase, int32_t ColLow, int32_t ColHigh,
                            int32_t RowLow, int32_t RowHigh, int32_t& Col, int32_t& Row) const {
  return detail::Entry(this, [&]() -> bool {
    return FindCellIntern(FindStr, MatchCase, ColLow, ColHigh, RowLow, RowHigh, Col, Row, false);
  });
}

bool TStringArray::FindCellExact(std::string_view FindStr, bool MatchCase, int32_t ColLow, int32_t ColHigh,
                                 int32_t RowLow, int32_t RowHigh, int32_t& Col, int32_t& Row) const {
  return detail::Entry(this, [&]() -> bool {
    return FindCellIntern(FindStr, MatchCase, ColLow, ColHigh, RowLow, RowHigh, Col, Row, true);
  });
}

// Binary search, so the column must already be in the order that compare uses: folded, as Sort
// does it, or plain byte order with MatchCase.
bool TStringArray::FindCellInSortedColumn(std::string_view FindStr, bool MatchCase, int32_t ColIx, int32_t RowLow,
                                          int32_t RowHigh, bool ColIsAscending, int32_t& Row) const {
  return detail::Entry(this, [&]() -> bool {
    const std::string find = MatchCase ? std::string(FindStr) : LowerCase(FindStr);
    if (RowLow == -1 && RowHigh == -1) {
      RowLow = 1;
      RowHigh = FNRow;
    }
    const int32_t col = std::clamp(ColIx, 0, FNCol);
    int32_t lo = std::clamp(RowLow, 1, FNRow), hi = std::clamp(RowHigh, 1, FNRow);
    if (lo > hi) std::swap(lo, hi);
    // FindStr against the cell of row r (find is lower case already unless MatchCase).
    auto compare = [&](int32_t r) {
      const std::string_view t = CellText(col, PhysRow(r));
      return MatchCase ? CompareBytes(find, t) : detail::CompareFolded(find, t);
    };
    bool found = false;
    while (lo <= hi) {
      const int32_t mid = lo + (hi - lo) / 2;
      // Set on every probe, so after a failed search Row holds the last row looked at and means
      // nothing as a result.
      Row = mid;
      const int c = compare(mid);
      if (c == 0) {
        found = true;
        break;
      }
      // A negative c puts FindStr before the cell, which lies towards the top only in an ascending
      // column. In the descending column c, b, a the search for a probes b first, gets c < 0 and
      // moves lo to 3.
      if ((c < 0) == ColIsAscending) hi = mid - 1;
      else lo = mid + 1;
    }
    // The search may land anywhere in a block of equal cells; this steps back to its first row,
    // going as far as row 1 whatever RowLow says.
    if (found)
      while (Row > 1 && compare(Row - 1) == 0) --Row;
    return found;
  });
}

// ---- XML form --------------------------------------------------------------------------------

void TStringArray::WriteToOpenXMLFile(TTextFile& OutFile, bool CreateHeader, const std::string& DataID) const {
  detail::Entry(this, [&] {
    // The count stands in the opening tag, so it is taken in a first walk. It must follow the same
    // conditions as the writing below, because ReadFromOpenXMLFile rejects a file whose count
    // differs.
    int64_t items = 0;
    for (int32_t r = 1; r <= FNRow; ++r) {
      const int32_t p = PhysRow(r);
      for (int32_t c = 0; c <= FNCol; ++c) items += !CellText(c, p).empty();
      items += RowAttrib(r) != 0;
    }
    for (int32_t c = 1; c <= FNCol; ++c) items += ColAttrib(c) != 0;
    if (CreateHeader) OutFile.WriteLn("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    OutFile.WriteLn("<stringarray sig=\"Qelvantor\" vers=\"1.0\" id=\"" + EncodeXMLEntities(DataID) + "\" items=\"" +
                    std::to_string(items) + "\">");
    // Comes before the cells, since the reader refuses a cell or attribute that precedes the
    // dimensions.
    OutFile.WriteLn("  <dims cols=\"" + std::to_string(FNCol) + "\" rows=\"" + std::to_string(FNRow) + "\" />");
    for (int32_t r = 1; r <= FNRow; ++r) {
      const int32_t p = PhysRow(r);
      for (int32_t c = 0; c <= FNCol; ++c) {
        const std::string_view t = CellText(c, p);
        if (t.empty()) continue;
        // The row written is the one in sorted order, so reading the file back gives the sorted
        // sequence as the physical one.
        OutFile.Write("  <cell col=\"" + std::to_string(c) + "\" row=\"" + std::to_string(r) + "\">");
        OutFile.Write(EncodeXMLEntities(t));
        OutFile.WriteLn("</cell>");
      }
    }
    for (int32_t r = 1; r <= FNRow; ++r)
      if (const uint8_t a = RowAttrib(r))
        OutFile.WriteLn("  <rowattrib row=\"" + std::to_string(r) + "\" val=\"" + std::to_string(a) + "\" />");
    for (int32_t c = 1; c <= FNCol; ++c)
      if (const uint8_t a = ColAttrib(c))
        OutFile.WriteLn("  <colattrib col=\"" + std::to_string(c) + "\" val=\"" + std::to_string(a) + "\" />");
    OutFile.WriteLn("</stringarray>");
  });
}

void TStringArray::SaveAsXMLFile(const std::string& FName, const std::string& DataID) const {
  detail::Entry(this, [&] {
    TTextFile f(FName);
    f.Rewrite();
    WriteToOpenXMLFile(f, true, DataID);
    f.Close();
  });
}

// Works in two stages: the whole element is parsed and checked into local lists, and only then is
// the array resized and filled. Malformed input therefore returns false with the array unchanged.
bool TStringArray::ReadFromOpenXMLFile(TTextFile& InFile, const std::string& DataID) {
  return detail::Entry(this, [&]() -> bool {
    static constexpr std::string_view kRoot[] = {"stringarray", ""};
    static constexpr std::string_view kItems[] = {"dims", "cell", "rowattrib", "colattrib", ""};
    std::string attribs, content;
    bool complete = false;
    for (;;) {
      // Elements with another name or id are passed over until the wanted one is found; reaching
      // the end of the file means it is not there.
      if (InFile.Eof()) return false;
      const int32_t ix = ReadNextTagInTextFile(InFile, kRoot, attribs, content, complete);
      if (ix == 0 && detail::XmlRootMatches(attribs, DataID)) break;
    }
    if (!complete) return false;  // cut off by the end of the file
    // A cell waiting to be stored, with its column from 0 and its row from 1.
    struct TCell {
      int32_t c, r;
      std::string text;
    };
    std::vector<TCell> cells;
    std::vector<std::pair<int32_t, uint8_t>> rowAttr, colAttr;
    int64_t nc = 0, nr = 0, items = 0;
    bool dims = false;
    std::string a, text;
    // The position is 1-based and moved on by ReadNextTagInString. Text without a further '<' ends
    // the loop, so trailing blanks do no harm.
    for (int32_t at = 1; content.find('<', static_cast<size_t>(at - 1)) != std::string::npos;) {
      const int32_t kind = ReadNextTagInString(content, at, kItems, a, text, complete);
      if (!complete) return false;
      int64_t x = 0, y = 0;
      switch (kind) {
        case 0:
          // A second dims element is refused, because cells already accepted were checked against
          // the first. The product includes column 0 and uses the same limit as Resize.
          if (dims || !ParseInt(ScanForXMLAttrib(a, "cols"), nc) || !ParseInt(ScanForXMLAttrib(a, "rows"), nr) ||
              nc < 1 || nr < 1 || nc > INT32_MAX - 1 || nr > INT32_MAX - 1 ||
              static_cast<uint64_t>(nc + 1) * static_cast<uint64_t>(nr) > kMaxRefs)
            return false;
          dims = true;
          break;
        case 1:
          if (!dims || !ParseInt(ScanForXMLAttrib(a, "col"), x) || !ParseInt(ScanForXMLAttrib(a, "row"), y) ||
              x < 0 || x > nc || y < 1 || y > nr)
            return false;
          cells.push_back({static_cast<int32_t>(x), static_cast<int32_t>(y), text});
          ++items;
          break;
        case 2: case 3:
          // Rows and columns share this branch; kind decides which limit and which list apply. The
          // value must fit the one byte an attribute has, so 256 is refused.
          if (!dims || !ParseInt(ScanForXMLAttrib(a, kind == 2 ? "row" : "col"), x) ||
              !ParseInt(ScanForXMLAttrib(a, "val"), y) || x < 1 || x > (kind == 2 ? nr : nc) || y < 0 || y > 255)
            return false;
          (kind == 2 ? rowAttr : colAttr).emplace_back(static_cast<int32_t>(x), static_cast<uint8_t>(y));
          ++items;
          break;
        default:
          break;
      }
    }
    const std::string count = ScanForXMLAttrib(attribs, "items");
    // The count is compared as text with the number found, and a file without the attribute is
    // accepted.
    if (!dims || (!count.empty() && count != std::to_string(items))) return false;
    if (!Resize(static_cast<int32_t>(nc), static_cast<int32_t>(nr))) return false;
    // Needed even after Resize, which keeps old contents and, at an unchanged size, the old order
    // too. With the order reset, row numbers from the file equal physical rows, as the three loops
    // below require. If a cell occurs twice, the later text wins.
    Clear();
    for (const TCell& cell : cells) SetCellPhys(cell.c, cell.r, cell.text);
    for (const auto& [r, v] : rowAttr) SetRowAttribPhys(r, v);
    for (const auto& [c, v] : colAttr) SetColAttrib(c, v);
    return true;
  });
}

bool TStringArray::LoadFromXMLFile(const std::string& FName, const std::string& DataID) {
  return detail::Entry(this, [&]() -> bool {
    if (!FileExists(FName)) return false;
    TTextFile f(FName);
    f.Reset();
    // The first line may already hold the root element, so without a declaration reading starts
    // again from the top.
    if (f.ReadLn().rfind("<?xml", 0) != 0) f.Reset();  // the declaration line is not an element
    const bool ok = ReadFromOpenXMLFile(f, DataID);
    f.Close();
    return ok;
  });
}

}  // namespace qel
