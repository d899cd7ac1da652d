// Internals of the geographic database shared by its source files and its
// tests: the byte layout of the records, the key order of the indices, the
// file helpers and the component's state.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "qel/geo/Qel_geodb.h"
#include "qel/platform/SysUtils.h"

namespace qel::detail {
// The unit's own helpers, apart from those of other libraries' detail code.
inline namespace geodb {

inline constexpr int32_t kSumRecSize = 120;
inline constexpr int32_t kHeaderSize = 260;
inline constexpr int32_t kMetaSize = 1024;
inline constexpr int32_t kIxRecSize = 8;
inline constexpr int32_t kBlockSize = 16384;
inline constexpr int32_t kNameCap = 59;
inline constexpr int32_t kFilePathCap = 127;

// Offsets in the summary record.
enum : int32_t {
  ofsItemId = 0,
  ofsName = 4,
  ofsAltitude = 64,
  ofsClassFlag = 68,
  ofsTag = 72,
  ofsBlobOffset = 76,
  ofsDate = 80,
  ofsStateFlag = 88,
  ofsLatLow = 92,  // LatHigh, LongLow, LongHigh follow at 4-byte steps
  ofsItemKind = 108,
  ofsNumPoints = 112,
  ofsClosed = 116
};

using TRawRec = std::array<uint8_t, kSumRecSize>;

// Leaves new elements of trivial types uninitialised, so that a buffer read
// from a file is not cleared first; large buffers (the summary and indices of
// a big database) go on 2 MB pages where the system gives them, since
// touching fresh memory a 4 kB page at a time costs more than reading it.
void* AllocLarge(size_t bytes);
void FreeLarge(void* p, size_t bytes) noexcept;
inline constexpr size_t kLargeAlloc = size_t{1} << 20;

template <class T>
struct TNoInitAllocator : std::allocator<T> {
  using value_type = T;
  TNoInitAllocator() noexcept = default;
  template <class U>
  TNoInitAllocator(const TNoInitAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n * sizeof(T) < kLargeAlloc) return std::allocator<T>::allocate(n);
    return static_cast<T*>(AllocLarge(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept {
    if (n * sizeof(T) < kLargeAlloc)
      std::allocator<T>::deallocate(p, n);
    else
      FreeLarge(p, n * sizeof(T));
  }
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};
template <class T>
using TBuffer = std::vector<T, TNoInitAllocator<T>>;

// ---- little-endian fields ----------------------------------------------------

inline uint32_t LoadLE32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}
inline void StoreLE32(uint8_t* p, uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}
inline int32_t LoadI32(const uint8_t* p) { return static_cast<int32_t>(LoadLE32(p)); }
inline void StoreI32(uint8_t* p, int32_t v) { StoreLE32(p, static_cast<uint32_t>(v)); }
inline float LoadF32(const uint8_t* p) { return std::bit_cast<float>(LoadLE32(p)); }
inline void StoreF32(uint8_t* p, float v) { StoreLE32(p, std::bit_cast<uint32_t>(v)); }
inline uint64_t LoadLE64(const uint8_t* p) { return uint64_t{LoadLE32(p)} | uint64_t{LoadLE32(p + 4)} << 32; }
inline void StoreLE64(uint8_t* p, uint64_t v) {
  StoreLE32(p, static_cast<uint32_t>(v));
  StoreLE32(p + 4, static_cast<uint32_t>(v >> 32));
}
inline double LoadF64(const uint8_t* p) { return std::bit_cast<double>(LoadLE64(p)); }
inline void StoreF64(uint8_t* p, double v) { StoreLE64(p, std::bit_cast<uint64_t>(v)); }

// The kinds whose payload is a list of points.
inline bool IsPointList(TgdbItem k) {
  return k == gitBorder || k == gitCity || k == gitLake || k == gitRiver || k == gitRoad || k == gitRoute;
}

// A short string of capacity Cap: the length byte (taken as Cap when larger)
// and the bytes as they are.
std::string LoadShortString(const uint8_t* p, int32_t Cap);
// S cut to Cap bytes without splitting a UTF-8 character; the bytes after it
// are Fill.
void StoreShortString(uint8_t* p, int32_t Cap, std::string_view S, uint8_t Fill);

TgdbData DecodeRecord(const uint8_t* p);
void EncodeRecord(const TgdbData& d, uint8_t* p);
TgdbSystemData DecodeHeader(const uint8_t* p);
void EncodeHeader(const TgdbSystemData& h, uint8_t* p);
TMetaInfo DecodeMeta(const uint8_t* p);
void EncodeMeta(const TMetaInfo& m, uint8_t* p);

// Index records to and from file bytes, field by field; on little-endian
// hosts the compiler makes these plain copies.
void DecodeIndex(const uint8_t* src, size_t n, TIxItemIDRec* dst);
void DecodeIndex(const uint8_t* src, size_t n, TIxLLRec* dst);
void EncodeIndex(const TIxItemIDRec* src, size_t n, uint8_t* dst);
void EncodeIndex(const TIxLLRec* src, size_t n, uint8_t* dst);

// ---- key order --------------------------------------------------------------

// Coordinate keys ascend with every NaN after all numbers (the insertion
// search counts a NaN as greater); -0 and +0 are equal.
inline bool LLLess(float a, float b) {
  if (a != a) return false;
  if (b != b) return true;
  return a < b;
}
// An unsigned key whose order is LLLess's (NaNs last, -0 before +0).
inline uint32_t LLSortKey(float v) {
  if (v != v) return 0xFFFFFFFFu;
  const uint32_t u = std::bit_cast<uint32_t>(v);
  return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
}

// The kind of record p; a byte beyond gitUndefined reads as gitUndefined.
inline TgdbItem RecordKind(const uint8_t* p) {
  return p[ofsItemKind] <= gitUndefined ? static_cast<TgdbItem>(p[ofsItemKind]) : gitUndefined;
}

// The coordinate of record p that index k (1..4) holds.
inline float RecordKey(const uint8_t* p, int k) { return LoadF32(p + ofsLatLow + 4 * (k - 1)); }

// ---- files ---------------------------------------------------------------------

[[noreturn]] void RaiseIO(int code);
[[noreturn]] void RaiseErrno(int err);
// Whole transfers at an offset; a short read raises code 100, a failed write
// 101 (or the code of its error).
void ReadAt(int fd, void* buf, size_t n, int64_t off);
void WriteAt(int fd, const void* buf, size_t n, int64_t off);
int64_t FileSizeOf(int fd);
void CloseFd(int& fd);

// n index records from the start of file fd.
template <class Rec>
void ReadIndexRecords(int fd, size_t n, Rec* dst) {
  if constexpr (std::endian::native == std::endian::little) {
    ReadAt(fd, dst, n * kIxRecSize, 0);
  } else {
    TBuffer<uint8_t> raw(n * kIxRecSize);
    ReadAt(fd, raw.data(), raw.size(), 0);
    DecodeIndex(raw.data(), n, dst);
  }
}
// The file bytes of n index records: the records themselves on
// little-endian hosts, else encoded into Raw.
template <class Rec>
const void* IndexBytes(const Rec* a, size_t n, TBuffer<uint8_t>& Raw) {
  if constexpr (std::endian::native == std::endian::little) return a;
  Raw.resize(n * kIxRecSize);
  EncodeIndex(a, n, Raw.data());
  return Raw.data();
}

// Called after every change to a database file (created, written, cut,
// renamed, removed); crash tests stop the process there.  Null in normal use.
extern void (*GeoDBWriteHook)();
inline void AfterChange() {
  if (GeoDBWriteHook) GeoDBWriteHook();
}

// The data of file fd on disk, or EInOutError.
void SyncData(int fd);
// The entries of the folder that holds Path on disk, or EInOutError.
void SyncFolderOf(const std::string& Path);
// What both call: fdatasync for a file, fsync for a Folder; 0, or -1 with
// errno.  A sync changes no file (GeoDBWriteHook does not see it); tests put
// their own here to see the order, or to leave the disk out where only
// kills matter (the page cache outlives a process).
extern int (*GeoDBSync)(int fd, bool Folder);

}  // namespace geodb

// ---- the component's state ----------------------------------------------------

struct TGeoDBState;
// An index file read after an open that trusted the files names a record
// number at or beyond the summary's count: the files changed under the mark.
void IndexFileDisagrees(TGeoDBState& S);

// An index: after an open that trusted the files, at first the index file
// itself, read a record at a time by the searches until they have read
// kReadsBeforeLoad of them (a few searches) or something needs all records;
// then the whole file in memory.  Loaded or given, the records in memory.
// Every record read from the file has its record number checked against the
// count; one beyond it goes to IndexFileDisagrees, which puts every index of
// the database in memory, checked, before it returns.
template <class Rec>
class TIndexArray {
 public:
  static constexpr int kReadsBeforeLoad = 64;
  TIndexArray() = default;
  TIndexArray(const TIndexArray&) = delete;
  TIndexArray& operator=(const TIndexArray&) = delete;
  TIndexArray(TIndexArray&& o) noexcept { *this = std::move(o); }
  TIndexArray& operator=(TIndexArray&& o) noexcept {
    if (this != &o) {
      CloseFd(FFd);
      FBuf = std::move(o.FBuf);
      FFd = std::exchange(o.FFd, -1);
      FN = o.FN;
      FReads = o.FReads;
      FOwner = o.FOwner;
    }
    return *this;
  }
  ~TIndexArray() { CloseFd(FFd); }

  size_t size() const { return FFd >= 0 ? FN : FBuf.size(); }
  bool empty() const { return size() == 0; }
  // Still the file as it stands (nothing loaded, nothing changed).
  bool OnFile() const { return FFd >= 0; }
  Rec At(size_t i) const {
    if (FFd >= 0 && ++FReads <= kReadsBeforeLoad) {
      uint8_t b[kIxRecSize];
      ReadAt(FFd, b, kIxRecSize, static_cast<int64_t>(i) * kIxRecSize);
      Rec r;
      DecodeIndex(b, 1, &r);
      if (static_cast<uint32_t>(r.index) < FN) return r;
      IndexFileDisagrees(*FOwner);
    }
    return data()[i];
  }
  const Rec* data() const {
    Load();
    return FBuf.data();
  }
  const Rec* begin() const { return data(); }
  const Rec* end() const {
    // data() first, on its own: it may load the file, and a file that
    // disagrees is rebuilt with another size, which size() must count
    // (in data() + size() either call may come first).
    const Rec* d = data();
    return d + size();
  }
  const Rec& operator[](size_t i) const { return data()[i]; }
  TBuffer<Rec>& Mut() {
    Load();
    return FBuf;
  }
  void Assign(TBuffer<Rec>&& b) {
    CloseFd(FFd);
    FBuf = std::move(b);
  }
  // The n records of the index file fd (taken over), of Owner's database.
  void OnFile(int fd, size_t n, TGeoDBState* Owner) {
    CloseFd(FFd);
    FBuf = {};
    FFd = fd;
    FN = n;
    FReads = 0;
    FOwner = Owner;
  }
  // The file's records in memory as they are, for a check of all of them.
  void LoadUnchecked() const {
    if (FFd < 0) return;
    TBuffer<Rec> b(FN);
    ReadIndexRecords(FFd, FN, b.data());
    FBuf = std::move(b);
    CloseFd(FFd);
  }

 private:
  void Load() const {
    if (FFd < 0) return;
    LoadUnchecked();
    bool beyond = false;
    for (const Rec& r : FBuf) beyond |= static_cast<uint32_t>(r.index) >= FN;
    if (beyond) IndexFileDisagrees(*FOwner);
  }
  mutable TBuffer<Rec> FBuf;
  mutable int FFd = -1;
  size_t FN = 0;
  mutable int FReads = 0;
  TGeoDBState* FOwner = nullptr;
};

using TIDIndex = TIndexArray<TIxItemIDRec>;
using TLLIndex = TIndexArray<TIxLLRec>;

// The summary records, in slabs of 65536 records that never move.  After an
// open that trusted the files, pieces of 1024 records are read from the
// summary file when first used; records are changed on file first, then
// here.
class TSummary {
 public:
  static constexpr size_t kSlabBits = 16, kPieceBits = 10;
  static constexpr size_t kSlab = size_t{1} << kSlabBits, kPiece = size_t{1} << kPieceBits;
  TSummary() = default;
  TSummary(const TSummary&) = delete;
  TSummary& operator=(const TSummary&) = delete;
  TSummary(TSummary&& o) noexcept { *this = std::move(o); }
  TSummary& operator=(TSummary&& o) noexcept {
    if (this != &o) {
      Free();
      FSlabs = std::move(o.FSlabs);
      FN = std::exchange(o.FN, 0);
      FFileN = std::exchange(o.FFileN, 0);
      FFd = std::exchange(o.FFd, -1);
    }
    return *this;
  }
  ~TSummary() { Free(); }

  size_t size() const { return FN; }
  bool empty() const { return FN == 0; }
  const TRawRec& operator[](size_t r) const { return *Slot(r); }
  void Set(size_t r, const TRawRec& raw) { *Slot(r) = raw; }
  void Append(const TRawRec& raw) {
    Grow(FN + 1);
    *Slot(FN) = raw;
    ++FN;
  }
  void PopBack() { --FN; }
  // n records on the summary file fd (not taken over), read when needed.
  void OnFile(int fd, size_t n);
  // n records read from fd now, a piece of up to 8192 at a time;
  // Piece(first, count) sees each piece while it is in the cache.
  template <class F>
  void ReadAll(int fd, size_t n, F Piece) {
    OnFile(fd, n);
    constexpr size_t kRead = 8192;
    for (size_t at = 0; at < n; at += kRead) {
      const size_t m = std::min(kRead, n - at);
      for (size_t r = at; r < at + m; r += kSlab - (r & (kSlab - 1))) {
        const size_t k = std::min(at + m, (r | (kSlab - 1)) + 1) - r;
        ReadAt(fd, Slot0(r), k * kSumRecSize, static_cast<int64_t>(r) * kSumRecSize);
      }
      MarkRead(at, at + m);
      Piece(at, m);
    }
  }
  // Every record in memory.
  void LoadAll() const;
  void Assign(const TBuffer<TRawRec>& b);
  TBuffer<TRawRec> Copy() const {
    LoadAll();
    TBuffer<TRawRec> b(FN);
    for (size_t r = 0; r < FN; ++r) b[r] = *Slot(r);
    return b;
  }

 private:
  struct TSlab {
    TRawRec* P = nullptr;
    uint64_t Read = 0;  // pieces in memory
  };
  void Free() noexcept;
  void Grow(size_t n) const;
  // Record r's place, its slab there (not its piece read).
  TRawRec* Slot0(size_t r) const {
    TSlab& s = FSlabs[r >> kSlabBits];
    if (!s.P) Allocate(s);
    return s.P + (r & (kSlab - 1));
  }
  TRawRec* Slot(size_t r) const {
    TSlab& s = FSlabs[r >> kSlabBits];
    if (!(s.Read >> ((r >> kPieceBits) & 63) & 1)) ReadPiece(r);
    return s.P + (r & (kSlab - 1));
  }
  static void Allocate(TSlab& s);
  void ReadPiece(size_t r) const;
  void MarkRead(size_t from, size_t to) const;
  mutable std::vector<TSlab> FSlabs;
  size_t FN = 0;
  size_t FFileN = 0;  // records the file held when it was taken
  int FFd = -1;
};

// The hash of a name as SearchData compares it (ASCII letters folded),
// from the name's bytes or from a summary record.  Stored in B.qelgnm: do
// not change it without changing the mark's version.
uint32_t NameHash(std::string_view Name);
uint32_t NameHash(const uint8_t* Rec);

// A change to the files: the mark of a clean close goes first, and until
// Done the session counts as failed (an error part way leaves no mark).
template <class State>
struct TChange {
  State& S;
  bool Prev;
  explicit TChange(State& s) : S(s), Prev(s.Failed) {
    S.BeginChange();
    S.Failed = true;
  }
  void Done() { S.Failed = Prev; }
};

struct TGeoDBState {
  explicit TGeoDBState(TGeoDB& AOwner) : Owner(AOwner) {}
  static TGeoDBState& Of(const TGeoDB& db) { return *db.FState; }
  ~TGeoDBState() { CloseFiles(); }

  TGeoDB& Owner;
  bool LazyWrite = false;
  bool PercDoneEnabled = true;

  std::string Base;  // "" while closed
  std::string NameGDS, NameGDD;
  std::array<std::string, 5> NameIX;
  int FdSum = -1;
  int FdData = -1;
  bool DataWritable = false;

  TSummary Sum;
  TgdbSystemData Sys;
  bool HeaderDirty = false;  // opening raised HighestID above the header's
  // The mark of a clean close (B.qelgcl): whether it describes the files as
  // they stand, whether this session has removed it, whether the index files
  // hold the indices in memory, and whether a change failed this session.
  std::string NameMark;
  bool MarkValid = false;
  bool MarkGone = false;
  bool MarkUnsynced = false;  // removed, the removal not yet synced
  bool IxOnDisk = false;
  bool Failed = false;
  // The indices are the sorted arrays plus the pending slots that adding
  // left for the next reader to merge.
  mutable TIDIndex Ix0;
  mutable std::array<TLLIndex, 4> IxLL;
  mutable TBuffer<TIxItemIDRec> Pend0;
  mutable std::array<TBuffer<TIxLLRec>, 4> PendLL;

  // The index of names: (hash of the name, record number) sorted by the
  // hash as a signed number, with pending slots as the other indices.
  // Made by the first search by name from the summary, or taken from
  // B.qelgnm when the mark of a clean close vouches for it; from then on
  // kept in step with every change of a record.
  std::string NameNames;
  bool NamesReady = false;
  bool NamesFromFile = false;  // NameIx is B.qelgnm as opened, unchanged
  mutable TIDIndex NameIx;
  mutable TBuffer<TIxItemIDRec> PendNames;

  int32_t N() const { return static_cast<int32_t>(Sum.size()); }
  // Record r of the summary was appended, or rewritten from Old (after the
  // file); record k goes, the last one (Moved) taking its place.
  void NamesAppended(size_t r);
  void NamesChanged(size_t r, const uint8_t* Old);
  void NamesDeleted(size_t k, const uint8_t* Gone, const uint8_t* Moved);
  void MergeNames() const;
  // The first record from Start on whose name equals Name (ASCII case
  // ignored) and for which Accept(record) holds; -1 when none.
  template <class Accept>
  int64_t FindName(std::string_view Name, size_t Start, Accept accept) {
    BuildNames();
    const auto h = static_cast<int32_t>(NameHash(Name));
    const size_t n = NameIx.size();
    const bool onFile = NameIx.OnFile();
    const TIxItemIDRec* mem = onFile ? nullptr : NameIx.data();
    auto slot = [&](size_t i) { return mem ? mem[i] : NameIx.At(i); };
    size_t lo = 0, hi = n;
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (slot(mid).ItemID < h)
        lo = mid + 1;
      else
        hi = mid;
    }
    int64_t best = -1;
    for (size_t i = lo; i < n; ++i) {
      const TIxItemIDRec s = slot(i);
      if (s.ItemID != h) break;
      const auto r = static_cast<size_t>(s.index);
      if (r < Start || r >= Sum.size() || (best >= 0 && static_cast<int64_t>(r) > best)) continue;
      const uint8_t* p = Sum[r].data();
      const size_t len = std::min<size_t>(p[ofsName], kNameCap);
      if (accept(p) && SameText(std::string_view(reinterpret_cast<const char*>(p + ofsName + 1), len), Name))
        best = static_cast<int64_t>(r);
    }
    // The index loaded or made anew part way: once more, in memory.
    if (onFile && !NameIx.OnFile()) return FindName(Name, Start, accept);
    return best;
  }
  void BuildNames();
  void ClearNames();
  // Writes B.qelgnm from memory; false when it fails (then no mark may
  // vouch for it).
  bool SaveNames() noexcept;
  bool IsOpen() const { return !Base.empty(); }
  void Report(int32_t p);
  [[noreturn]] void Fail(std::string_view Reason) const;

  // opening and closing (Qel_geodb.cpp)
  void Open(const std::string& Name);
  // The files changed under a mark that holds: from here on the database is
  // as after an open that checked everything (the indices against the
  // summary, rebuilt in memory where they disagree; the index of names made
  // anew; HighestID at least every identifier in use); nothing is written.
  void Distrust();
  // A database being opened: its files and what has been read of them.
  struct TOpening;
  // Closes the database open until now as closing does and puts O's in its
  // place.
  void TakeOver(TOpening& O);
  void Close();
  void CloseFiles();
  void FlushDeferred();
  void WriteHeader();
  void UnmapHeader();
  uint8_t* HeaderMap = nullptr;  // the data file's header, mapped by the first write
  // Before the first change of a session: the mark goes.
  void BeginChange();
  // At closing: the mark, when the files are consistent (errors ignored:
  // without a mark the next open checks everything).
  void WriteMark() noexcept;

  // indices (Qel_geodb_index.cpp)
  void Merge() const;
  // Every index in memory, the index of names too when it is made: a change
  // that has written its record then reads no file, so that an error or a
  // cancellation there cannot leave the memory between two states.
  void LoadIndices() const;
  void InsertIntoIndex(int32_t Rec);
  // Rec's slots, found by the keys of its record as it was (p).
  void RemoveIndexEntries(int32_t Rec, const uint8_t* p);
  void Repoint(int32_t From, int32_t To, const uint8_t* p);
  void SaveIndex(int ix);
  void SaveIndexes();
  // Index ix (0 item IDs, 1..4 coordinates) sorted anew from the summary.
  void RebuildIndex(int ix);
  // Whether index ix holds every record number once, in key order, each with
  // its record's key (Column: the keys' bit patterns by record number).
  bool IndexMatches(int ix, const TBuffer<uint32_t>& Column, std::vector<uint64_t>& Seen) const;
  int32_t ClosestLL(int k, double v) const;
  int32_t ClosestID(int32_t id) const;

  // items (Qel_geodb_items.cpp)
  struct TItemArgs {
    const TgdbName* Name = nullptr;
    const TgdbPolygon* Polygon = nullptr;
    bool ClosedLine = false;
    TgdbItem Kind = gitUndefined;
    uint8_t ClassNumber = 0;
    TDateTime Date = 0;
    int32_t StateFlag = 0;
    float LatLow = 0, LatHigh = 0, LongLow = 0, LongHigh = 0, Altitude = 0;
    int32_t UserTag = 0;
    const TMetaInfo* MInfo = nullptr;
    const void* Bytes = nullptr;  // BLOB from memory
    int64_t NBytes = 0;
    const std::string* SourceFile = nullptr;  // BLOB from a file
  };
  int32_t AddData(const TItemArgs& a);
  void ReplaceData(int32_t Entry, const TItemArgs& a);
  void WritePayload(const TItemArgs& a, int SourceFd, TgdbData& d);
  void DeleteData(int32_t Entry);
  // The data file's bytes [Offset, Offset + Count) or code 100.
  void CheckPayload(int64_t Offset, int64_t Count) const;
  // A BLOB's meta record and bytes, or code 100.
  void CheckBlob(const TgdbData& d) const {
    if (d.Size < 0) RaiseIO(100);
    CheckPayload(d.BlobOffset, kMetaSize + int64_t{d.Size});
  }
  void CopyBlob(const TgdbData& d, const std::function<void(const uint8_t*, int32_t)>& Sink);
};

}  // namespace qel::detail
