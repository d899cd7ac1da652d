// The geographic database's five sorted indices: keeping them in step with
// the summary, the binary searches, checking and rebuilding, the index files.
//
// Adding leaves the new slots pending; whoever reads an index next merges
// them: one by one through the insertion search for a few, by a radix sort
// and one merge pass for many (bulk loading with LazyWrite).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "qel/geo/Qel_geodb.h"
#include "qel/geo/detail/GeoDBFiles.h"
#include "qel/platform/detail/NoCancel.h"

namespace qel {
namespace detail {
namespace {

// Maintains sorted arrays of slots, each pairing a key with a 0-based record number: one by item
// identifier, four by box coordinates, one by name hash. Changes to the summary push slots into
// pending buffers, and Merge or MergeNames folds them in before a search, a removal or a save.
// Removing or renumbering a slot takes the bytes the record had when the slot was made, since its
// key is computed from them. Edits and rebuilds clear IxOnDisk, and SaveIndexes sets it again once
// all five indices are through.
uint32_t IDKey(const TIxItemIDRec& r) { return static_cast<uint32_t>(r.ItemID) ^ 0x80000000u; }
uint32_t LLKey(const TIxLLRec& r) { return LLSortKey(r.LLValue); }

// IDLess and LLRecLess must order as IDKey and LLKey do, because MergeInto sorts by the key and
// then merges with the comparison. For identifiers the flipped sign bit gives this: -1 becomes
// 0x7FFFFFFF and sorts before 0, which becomes 0x80000000.
bool IDLess(const TIxItemIDRec& a, const TIxItemIDRec& b) { return a.ItemID < b.ItemID; }
bool LLRecLess(const TIxLLRec& a, const TIxLLRec& b) { return LLLess(a.LLValue, b.LLValue); }

// Stable LSD radix sort by a 32-bit key, a byte per pass; passes in which all
// keys share the byte are skipped.
template <class Rec, class Key>
void RadixSort(TBuffer<Rec>& v, Key key) {
  const size_t n = v.size();
  if (n < 2) return;
  if (n < 256) {
    std::stable_sort(v.begin(), v.end(), [&](const Rec& a, const Rec& b) { return key(a) < key(b); });
    return;
  }
  std::array<std::array<size_t, 256>, 4> count{};
  for (const Rec& r : v) {
    const uint32_t k = key(r);
    for (int b = 0; b < 4; ++b) ++count[b][(k >> (8 * b)) & 255];
  }
  TBuffer<Rec> tmp(n);
  Rec* src = v.data();
  Rec* dst = tmp.data();
  const uint32_t k0 = key(v[0]);
  for (int b = 0; b < 4; ++b) {
    // When all keys share this byte, the first key's bucket holds all n, so testing that one
    // bucket is enough.
    if (count[b][(k0 >> (8 * b)) & 255] == n) continue;
    size_t at = 0;
    // Turns counts into the first position of each bucket: counts 3, 0, 2 become 0, 3, 3.
    for (size_t& c : count[b]) at += std::exchange(c, at);
    // Reading upward and filling each bucket upward keeps equal bytes in their former order, on
    // which the pass for the next higher byte relies.
    for (size_t i = 0; i < n; ++i) dst[count[b][(key(src[i]) >> (8 * b)) & 255]++] = src[i];
    std::swap(src, dst);
  }
  if (src != v.data()) std::copy(src, src + n, v.data());
}

// The search of GetClosest...Ix over n slots whose key Key(i) gives: the
// 1-based position of an equal key or of the first larger one.  Adding puts
// a slot where this search for its key ends.
template <class T, class Key>
int32_t Closest(size_t n, T v, bool nan, Key key) {
  // With keys 10, 20, 30: v = 20 stops at mid 1 and gives 2; v = 25 goes on to mid 2, finds 30
  // larger and gives 3; v = 35 gives 4, one past the end. No slots give 1. Among equal keys any of
  // them may be hit, and a NaN v counts as larger than every key, so it gives n + 1.
  int64_t lo = 0, hi = static_cast<int64_t>(n) - 1, mid = 0;
  bool greater = false;
  while (lo <= hi) {
    mid = (lo + hi) / 2;
    const T s = key(static_cast<size_t>(mid));
    greater = nan || v > s;
    if (greater)
      lo = mid + 1;
    else if (v == s)
      break;
    else
      hi = mid - 1;
  }
  return static_cast<int32_t>(mid + (greater ? 2 : 1));
}

int32_t SlotKey(const TIxItemIDRec& r) { return r.ItemID; }
float SlotKey(const TIxLLRec& r) { return r.LLValue; }

// Pending slots into the sorted array.
template <class Rec, class Less>
void MergeInto(TBuffer<Rec>& main, TBuffer<Rec>& pend, uint32_t (*sortKey)(const Rec&), Less less) {
  if (pend.empty()) return;
  if (pend.size() <= 8) {
    for (const Rec& r : pend) {
      // Fetched anew for each slot, because the insertion before may have moved the array.
      const Rec* a = main.data();
      const auto v = SlotKey(r);
      const int32_t at = Closest(main.size(), v, std::isnan(v), [a](size_t i) { return SlotKey(a[i]); }) - 1;
      main.insert(main.begin() + at, r);
    }
  } else {
    RadixSort(pend, sortKey);
    if (main.empty()) {
      main.swap(pend);
    } else {
      TBuffer<Rec> out(main.size() + pend.size());
      std::merge(main.begin(), main.end(), pend.begin(), pend.end(), out.begin(), less);
      main.swap(out);
    }
  }
  pend.clear();
}

// The slot of record Rec in an index, found by its key.
template <class Rec, class Less>
size_t FindSlot(const TIndexArray<Rec>& a, const Rec& probe, Less less) {
  // Several records may share a key, so the record number decides within the equal range.
  auto [lo, hi] = std::equal_range(a.begin(), a.end(), probe, less);
  for (auto it = lo; it != hi; ++it)
    if (it->index == probe.index) return static_cast<size_t>(it - a.begin());
  // If the key leads to no match, the record number alone is looked for through the whole index;
  // the size as result means there is no such slot.
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].index == probe.index) return i;
  return a.size();
}

}  // namespace

void TGeoDBState::Merge() const {
  if (!Pend0.empty()) MergeInto(Ix0.Mut(), Pend0, IDKey, IDLess);
  for (int k = 0; k < 4; ++k)
    if (!PendLL[k].empty()) MergeInto(IxLL[k].Mut(), PendLL[k], LLKey, LLRecLess);
}

void TGeoDBState::LoadIndices() const {
  Merge();
  // The results of data() are dropped; the calls are there to have the arrays in memory.
  // ReplaceData, DeleteData and UpdateBasicData do this before their change begins.
  Ix0.data();
  for (const TLLIndex& ix : IxLL) ix.data();
  if (NamesReady) {
    MergeNames();
    NameIx.data();
  }
}

void TGeoDBState::InsertIntoIndex(int32_t Rec) {
  // The record must be in Sum already, as its keys are read from there. IxLL[k] is index number k
  // + 1, hence the shift in RecordKey.
  const uint8_t* p = Sum[static_cast<size_t>(Rec)].data();
  Pend0.push_back({LoadI32(p + ofsItemId), Rec});
  for (int k = 0; k < 4; ++k) PendLL[k].push_back({RecordKey(p, k + 1), Rec});
  IxOnDisk = false;
}

void TGeoDBState::RemoveIndexEntries(int32_t Rec, const uint8_t* p) {
  Merge();
  const size_t at = FindSlot(Ix0, TIxItemIDRec{LoadI32(p + ofsItemId), Rec}, IDLess);
  if (at < Ix0.size()) Ix0.Mut().erase(Ix0.Mut().begin() + static_cast<ptrdiff_t>(at));
  for (int k = 0; k < 4; ++k) {
    const size_t s = FindSlot(IxLL[k], TIxLLRec{RecordKey(p, k + 1), Rec}, LLRecLess);
    if (s < IxLL[k].size()) IxLL[k].Mut().erase(IxLL[k].Mut().begin() + static_cast<ptrdiff_t>(s));
  }
  IxOnDisk = false;
}

void TGeoDBState::Repoint(int32_t From, int32_t To, const uint8_t* p) {
  Merge();
  const size_t at = FindSlot(Ix0, TIxItemIDRec{LoadI32(p + ofsItemId), From}, IDLess);
  // The record moves with its bytes unchanged, so its keys and the slot's place in the order hold
  // and only the number is replaced.
  if (at < Ix0.size()) Ix0.Mut()[at].index = To;
  for (int k = 0; k < 4; ++k) {
    const size_t s = FindSlot(IxLL[k], TIxLLRec{RecordKey(p, k + 1), From}, LLRecLess);
    if (s < IxLL[k].size()) IxLL[k].Mut()[s].index = To;
  }
  IxOnDisk = false;
}

void TGeoDBState::RebuildIndex(int ix) {
  const size_t n = Sum.size();
  if (ix == 0) {
    // Slots still pending belong to records the loop below reads from Sum anyway; kept, they would
    // be entered twice.
    Pend0.clear();
    TBuffer<TIxItemIDRec> a(n);
    for (size_t r = 0; r < n; ++r) a[r] = {LoadI32(Sum[r].data() + ofsItemId), static_cast<int32_t>(r)};
    RadixSort(a, IDKey);
    Ix0.Assign(std::move(a));
  } else {
    PendLL[ix - 1].clear();
    TBuffer<TIxLLRec> a(n);
    for (size_t r = 0; r < n; ++r) a[r] = {RecordKey(Sum[r].data(), ix), static_cast<int32_t>(r)};
    RadixSort(a, LLKey);
    IxLL[ix - 1].Assign(std::move(a));
  }
  IxOnDisk = false;
}

bool TGeoDBState::IndexMatches(int ix, const TBuffer<uint32_t>& Column, std::vector<uint64_t>& Seen) const {
  const size_t n = Sum.size();
  // One bit per record, rounded up to whole words: 130 records take 3. With n slots, each number
  // in range and none met twice, every record is present exactly once.
  Seen.assign((n + 63) / 64, 0);
  auto mark = [&](int32_t index) {
    const auto u = static_cast<uint32_t>(index);
    if (u >= n) return false;
    uint64_t& w = Seen[u >> 6];
    const uint64_t bit = uint64_t{1} << (u & 63);
    if (w & bit) return false;
    w |= bit;
    return true;
  };
  const uint32_t* col = Column.data();
  if (ix == 0) {
    if (Ix0.size() != n) return false;
    const TIxItemIDRec* a = Ix0.data();
    for (size_t i = 0; i < n; ++i) {
      const TIxItemIDRec r = a[i];
      // mark() has to come first: it proves the number in range before col is read with it.
      if (!mark(r.index) || static_cast<uint32_t>(r.ItemID) != col[static_cast<uint32_t>(r.index)]) return false;
      if (i > 0 && r.ItemID < a[i - 1].ItemID) return false;
    }
    return true;
  }
  if (IxLL[ix - 1].size() != n) return false;
  const TIxLLRec* a = IxLL[ix - 1].data();
  for (size_t i = 0; i < n; ++i) {
    const TIxLLRec r = a[i];
    // Compared as bit patterns, so a NaN matches itself while 0.0 and -0.0 differ.
    if (!mark(r.index) || std::bit_cast<uint32_t>(r.LLValue) != col[static_cast<uint32_t>(r.index)]) return false;
    if (i > 0 && LLLess(r.LLValue, a[i - 1].LLValue)) return false;
  }
  return true;
}

void TGeoDBState::SaveIndex(int ix) {
  if (NameIX[0].empty()) return;
  Merge();
  // An index still on file needs no writing.
  if (ix == 0 ? Ix0.OnFile() : IxLL[ix - 1].OnFile()) return;
  BeginChange();
  const size_t n = ix == 0 ? Ix0.size() : IxLL[ix - 1].size();
  TBuffer<uint8_t> raw;
  // bytes may point into raw, so raw has to live until WriteAt is done.
  const void* bytes = ix == 0 ? IndexBytes(Ix0.data(), n, raw) : IndexBytes(IxLL[ix - 1].data(), n, raw);
  int fd = ::open(NameIX[ix].c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) RaiseErrno(errno);
  AfterChange();
  try {
    // Written over the old records, then cut: never an empty file between.
    WriteAt(fd, bytes, n * kIxRecSize, 0);
    if (::ftruncate(fd, static_cast<off_t>(n * kIxRecSize)) != 0) RaiseErrno(errno);
    AfterChange();
  } catch (...) {
    CloseFd(fd);
    throw;
  }
  CloseFd(fd);
}

void TGeoDBState::SaveIndexes() {
  for (int ix : {1, 2, 3, 4, 0}) SaveIndex(ix);
  IxOnDisk = true;
}

// The searches run on file while the index is there, and once more in memory
// when it was loaded or made anew part way.
int32_t TGeoDBState::ClosestID(int32_t v) const {
  Merge();
  if (Ix0.empty()) return 1;
  if (Ix0.OnFile()) {
    const int32_t at = Closest(Ix0.size(), v, false, [&](size_t i) { return Ix0.At(i).ItemID; });
    if (Ix0.OnFile()) return at;
  }
  const TIxItemIDRec* a = Ix0.data();
  return Closest(Ix0.size(), v, false, [a](size_t i) { return a[i].ItemID; });
}

int32_t TGeoDBState::ClosestLL(int k, double v) const {
  Merge();
  const TLLIndex& ix = IxLL[k];
  if (ix.empty()) return 1;
  const bool nan = std::isnan(v);
  if (ix.OnFile()) {
    // Keys are widened to double rather than v cut to float: 0.1 as a double lies just below a
    // stored 0.1f, so the search gives that slot as the first larger one.
    const int32_t at = Closest(ix.size(), v, nan, [&](size_t i) { return double{ix.At(i).LLValue}; });
    if (ix.OnFile()) return at;
  }
  const TIxLLRec* a = ix.data();
  return Closest(ix.size(), v, nan, [a](size_t i) { return double{a[i].LLValue}; });
}

// ---- the index of names -----------------------------------------------------------

uint32_t NameHash(std::string_view Name) {
  uint64_t h = 1469598103934665603ull;
  for (const char ch : Name) {
    auto c = static_cast<uint8_t>(ch);
    // Folds only ASCII letters, so Road and ROAD share a hash while other bytes count as they are.
    // SaveNames puts these hashes on file, so another formula would no longer agree with names
    // files already written.
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
    h = (h ^ c) * 1099511628211ull;
  }
  return static_cast<uint32_t>(h ^ (h >> 32));
}

uint32_t NameHash(const uint8_t* Rec) {
  // The length byte is capped at kNameCap, so a wrong one cannot lead the read beyond that many
  // characters.
  const size_t len = std::min<size_t>(Rec[ofsName], kNameCap);
  return NameHash(std::string_view(reinterpret_cast<const char*>(Rec + ofsName + 1), len));
}

namespace {
TIxItemIDRec NameSlot(const uint8_t* Rec, size_t r) {
  return {static_cast<int32_t>(NameHash(Rec)), static_cast<int32_t>(r)};
}
}  // namespace

void TGeoDBState::BuildNames() {
  // Until this has run once, the Names methods that follow changes return at once; nothing is
  // lost, as the build reads the whole of Sum.
  if (NamesReady) {
    MergeNames();
    return;
  }
  const size_t n = Sum.size();
  TBuffer<TIxItemIDRec> a(n);
  for (size_t r = 0; r < n; ++r) a[r] = NameSlot(Sum[r].data(), r);
  RadixSort(a, IDKey);
  NameIx.Assign(std::move(a));
  PendNames.clear();
  NamesReady = true;
  NamesFromFile = false;
}

void TGeoDBState::ClearNames() {
  NameIx = {};
  PendNames = {};
  NamesReady = NamesFromFile = false;
}

void TGeoDBState::MergeNames() const {
  if (PendNames.empty()) return;
  MergeInto(NameIx.Mut(), PendNames, IDKey, IDLess);
}

void TGeoDBState::NamesAppended(size_t r) {
  if (!NamesReady) return;
  PendNames.push_back(NameSlot(Sum[r].data(), r));
  NamesFromFile = false;
}

void TGeoDBState::NamesChanged(size_t r, const uint8_t* Old) {
  if (!NamesReady) return;
  const TIxItemIDRec was = NameSlot(Old, r), now = NameSlot(Sum[r].data(), r);
  // An equal hash keeps the slot valid; that is so for a change of ASCII case alone.
  if (was.ItemID == now.ItemID) return;
  MergeNames();
  const size_t at = FindSlot(NameIx, was, IDLess);
  if (at < NameIx.size()) NameIx.Mut().erase(NameIx.Mut().begin() + static_cast<ptrdiff_t>(at));
  PendNames.push_back(now);
  NamesFromFile = false;
}

void TGeoDBState::NamesDeleted(size_t k, const uint8_t* Gone, const uint8_t* Moved) {
  if (!NamesReady) return;
  MergeNames();
  const size_t at = FindSlot(NameIx, NameSlot(Gone, k), IDLess);
  if (at < NameIx.size()) NameIx.Mut().erase(NameIx.Mut().begin() + static_cast<ptrdiff_t>(at));
  // Sum must still have its old size here, so this runs before PopBack. Deleting record 2 of 10
  // gives the slot of record 9 the number 2.
  const size_t last = Sum.size() - 1;
  if (k != last) {
    const size_t m = FindSlot(NameIx, NameSlot(Moved, last), IDLess);
    if (m < NameIx.size()) NameIx.Mut()[m].index = static_cast<int32_t>(k);
  }
  NamesFromFile = false;
}

bool TGeoDBState::SaveNames() noexcept {
  const TCancelHeld held;  // a part of the mark's writing
  int fd = -1;
  try {
    MergeNames();
    const size_t n = NameIx.size();
    TBuffer<uint8_t> raw;
    const void* bytes = IndexBytes(NameIx.data(), n, raw);
    fd = ::open(NameNames.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    AfterChange();
    WriteAt(fd, bytes, n * kIxRecSize, 0);
    CloseFd(fd);
    return true;
  } catch (const std::exception&) {
    CloseFd(fd);
    return false;
  }
}

}  // namespace detail

// The five results are 1-based positions in an index, not entry numbers, and reach one past the
// last slot when all keys are smaller.
int32_t TGeoDB::GetClosestItemIDIx(int32_t ItemID) { return FState->ClosestID(ItemID); }
int32_t TGeoDB::GetClosestLatLowIx(double Latit) { return FState->ClosestLL(0, Latit); }
int32_t TGeoDB::GetClosestLatHighIx(double Latit) { return FState->ClosestLL(1, Latit); }
int32_t TGeoDB::GetClosestLongLowIx(double Longit) { return FState->ClosestLL(2, Longit); }
int32_t TGeoDB::GetClosestLongHighIx(double Longit) { return FState->ClosestLL(3, Longit); }

int32_t TGeoDB::SearchForItemID(int32_t ItemID) {
  const auto& ix = FState->Ix0;
  // Noted before the search, to see afterwards whether the index left its file meanwhile. The
  // repeated call starts with false here, so it cannot repeat again.
  const bool onFile = ix.OnFile();
  const int32_t at = FState->ClosestID(ItemID);
  if (at > static_cast<int32_t>(ix.size())) return 0;
  const TIxItemIDRec r = ix.At(static_cast<size_t>(at - 1));
  // The index loaded or made anew part way: once more, in memory.
  if (onFile && !ix.OnFile()) return SearchForItemID(ItemID);
  // Slots number records from 0 and entries count from 1, which leaves 0 for not found.
  return r.ItemID == ItemID ? r.index + 1 : 0;
}

void TGeoDB::RecalcIndexes() {
  if (!FState->IsOpen()) return;
  FState->Report(0);
  for (int i = 0; i < 5; ++i) {
    FState->RebuildIndex(i);
    FState->Report(20 * (i + 1));
  }
  if (!FState->LazyWrite) FState->SaveIndexes();
}

}  // namespace qel
