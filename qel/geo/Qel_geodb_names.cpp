// The geographic database's index of names: chains of record numbers per
// bucket of a hash of the folded name, ascending, so that a search stops at
// the first entry it accepts.
#include <algorithm>

#include "qel/geo/Qel_geodb.h"
#include "qel/geo/detail/GeoDBFiles.h"

namespace qel::detail {

// Keeps a chain of ascending record numbers for each hash bucket. FHead and FTail hold the chain
// ends, FNext the links and FHash each record's full hash, so chains can be rebuilt without
// reading names again. Hash folds a to z to upper case and mixes its high half into the low bits,
// from which buckets are picked.
uint32_t TNameIndex::Hash(std::string_view Name) {
  uint64_t h = 1469598103934665603ull;
  for (const char ch : Name) {
    auto c = static_cast<uint8_t>(ch);
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
    h = (h ^ c) * 1099511628211ull;
  }
  return static_cast<uint32_t>(h ^ (h >> 32));
}

uint32_t TNameIndex::HashOf(const uint8_t* Rec) {
  // The cap keeps a too large length byte from reading past the name field.
  const size_t len = std::min<size_t>(Rec[ofsName], kNameCap);
  return Hash(std::string_view(reinterpret_cast<const char*>(Rec + ofsName + 1), len));
}

void TNameIndex::Clear() {
  FBuilt = false;
  FMask = 0;
  FHead = {};
  FTail = {};
  FNext = {};
  FHash = {};
}

// Buckets for n records at a load of at most a half, chained from FHash.
void TNameIndex::Rechain(size_t n) {
  // A power of two lets FMask pick the bucket: 600 records need 1200, giving 2048 buckets and mask
  // 2047.
  size_t buckets = 1024;
  while (buckets < 2 * n) buckets *= 2;
  FMask = static_cast<uint32_t>(buckets - 1);
  FHead.assign(buckets, kNone);
  FTail.assign(buckets, kNone);
  FNext.resize(n);
  // Going backwards and inserting at the head leaves each chain ascending; the first record to
  // reach a bucket is its tail.
  for (size_t r = n; r-- > 0;) {
    const uint32_t b = FHash[r] & FMask;
    FNext[r] = FHead[b];
    FHead[b] = static_cast<uint32_t>(r);
    if (FTail[b] == kNone) FTail[b] = static_cast<uint32_t>(r);
  }
}

void TNameIndex::Append(uint32_t r, uint32_t h) {
  FHash.push_back(h);
  FNext.push_back(kNone);
  // Record 513 outgrows 1024 buckets; Rechain then links it too.
  if (FHash.size() > (size_t{FMask} + 1) / 2) {
    Rechain(FHash.size());
    return;
  }
  const uint32_t b = h & FMask;
  if (FTail[b] == kNone)
    FHead[b] = r;
  else
    FNext[FTail[b]] = r;
  FTail[b] = r;
}

void TNameIndex::Unlink(uint32_t r) {
  const uint32_t b = FHash[r] & FMask;
  uint32_t prev = kNone;
  for (uint32_t at = FHead[b]; at != kNone; prev = at, at = FNext[at]) {
    if (at != r) continue;
    (prev == kNone ? FHead[b] : FNext[prev]) = FNext[r];
    if (FTail[b] == r) FTail[b] = prev;
    return;
  }
}

void TNameIndex::LinkSorted(uint32_t r) {
  const uint32_t b = FHash[r] & FMask;
  uint32_t prev = kNone, at = FHead[b];
  while (at != kNone && at < r) prev = at, at = FNext[at];
  FNext[r] = at;
  (prev == kNone ? FHead[b] : FNext[prev]) = r;
  if (at == kNone) FTail[b] = r;
}

void TNameIndex::Change(uint32_t r, uint32_t h) {
  if (FHash[r] == h) return;
  // Unlink finds the chain through the old hash, so it must run before the store.
  Unlink(r);
  FHash[r] = h;
  LinkSorted(r);
}

void TNameIndex::Delete(uint32_t k) {
  const auto last = static_cast<uint32_t>(FHash.size() - 1);
  // The last record takes over number k, so both leave their chains before the hash moves.
  Unlink(last);
  if (k != last) {
    Unlink(k);
    FHash[k] = FHash[last];
    LinkSorted(k);
  }
  FHash.pop_back();
  FNext.pop_back();
}

}  // namespace qel::detail
