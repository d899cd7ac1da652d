// The geographic database: record layouts, free routines, opening and closing.
#include "qel/geo/Qel_geodb.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cxxabi.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <new>

#include "qel/core/Qel_filesys.h"
#include "qel/geo/detail/GeoDBFiles.h"
#include "qel/numerics/Qel_math1.h"
#include "qel/platform/detail/HugePages.h"
#include "qel/platform/detail/NoCancel.h"

namespace qel {
namespace detail {
inline namespace geodb {

void (*GeoDBWriteHook)() = nullptr;
namespace {
int SystemSync(int fd, bool Folder) { return Folder ? ::fsync(fd) : ::fdatasync(fd); }
}  // namespace
int (*GeoDBSync)(int, bool) = &SystemSync;

namespace {
size_t RoundHuge(size_t bytes) { return (bytes + HugePageBytes - 1) / HugePageBytes * HugePageBytes; }
}  // namespace

// Straight from the system on 2 MB boundaries, so that huge pages cover it
// whole, and the memory goes back whole when freed (from the heap, a fresh
// process would touch it a 4 kB page at a time again and again).
void* AllocLarge(size_t bytes) {
  const size_t rounded = RoundHuge(bytes);
  void* p = ::mmap(nullptr, rounded + HugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  const auto base = reinterpret_cast<uintptr_t>(p);
  const uintptr_t at = RoundHuge(base);
  if (at > base) ::munmap(p, at - base);
  ::munmap(reinterpret_cast<void*>(at + rounded), base + HugePageBytes - at);
  AdviseHugePages(reinterpret_cast<void*>(at), rounded);
  return reinterpret_cast<void*>(at);
}

void FreeLarge(void* p, size_t bytes) noexcept { ::munmap(p, RoundHuge(bytes)); }

// ---- records ---------------------------------------------------------------------

std::string LoadShortString(const uint8_t* p, int32_t Cap) {
  const int32_t len = std::min<int32_t>(p[0], Cap);
  return std::string(reinterpret_cast<const char*>(p + 1), static_cast<size_t>(len));
}

void StoreShortString(uint8_t* p, int32_t Cap, std::string_view S, uint8_t Fill) {
  const std::string_view head = Utf8Head(S, static_cast<size_t>(Cap));
  p[0] = static_cast<uint8_t>(head.size());
  std::memcpy(p + 1, head.data(), head.size());
  std::memset(p + 1 + head.size(), Fill, static_cast<size_t>(Cap) - head.size());
}

TgdbData DecodeRecord(const uint8_t* p) {
  TgdbData d;
  d.ItemId = LoadI32(p + ofsItemId);
  d.Name = LoadShortString(p + ofsName, kNameCap);
  d.Altitude = LoadF32(p + ofsAltitude);
  d.ClassFlag = p[ofsClassFlag];
  d.Tag = LoadI32(p + ofsTag);
  d.BlobOffset = LoadI32(p + ofsBlobOffset);
  d.Date = LoadF64(p + ofsDate);
  d.StateFlag = LoadI32(p + ofsStateFlag);
  d.LatLow = RecordKey(p, 1);
  d.LatHigh = RecordKey(p, 2);
  d.LongLow = RecordKey(p, 3);
  d.LongHigh = RecordKey(p, 4);
  d.ItemKind = RecordKind(p);
  d.NumPoints = LoadI32(p + ofsNumPoints);
  d.Closed = p[ofsClosed] != 0;
  return d;
}

void EncodeRecord(const TgdbData& d, uint8_t* p) {
  std::memset(p, 0, kSumRecSize);
  StoreI32(p + ofsItemId, d.ItemId);
  StoreShortString(p + ofsName, kNameCap, d.Name, ' ');
  StoreF32(p + ofsAltitude, d.Altitude);
  p[ofsClassFlag] = d.ClassFlag;
  StoreI32(p + ofsTag, d.Tag);
  StoreI32(p + ofsBlobOffset, d.BlobOffset);
  StoreF64(p + ofsDate, d.Date);
  StoreI32(p + ofsStateFlag, d.StateFlag);
  StoreF32(p + ofsLatLow, d.LatLow);
  StoreF32(p + ofsLatLow + 4, d.LatHigh);
  StoreF32(p + ofsLatLow + 8, d.LongLow);
  StoreF32(p + ofsLatLow + 12, d.LongHigh);
  p[ofsItemKind] = d.ItemKind;
  StoreI32(p + ofsNumPoints, d.NumPoints);
  p[ofsClosed] = d.Closed ? 1 : 0;
}

TgdbSystemData DecodeHeader(const uint8_t* p) {
  TgdbSystemData h;
  h.HighestID = LoadI32(p);
  h.DBVersion = LoadI32(p + 4);
  h.Description = LoadShortString(p + 8, 63);
  h.Revision = LoadI32(p + 72);
  std::memcpy(h.Reserved.data(), p + 76, h.Reserved.size());
  return h;
}

void EncodeHeader(const TgdbSystemData& h, uint8_t* p) {
  StoreI32(p, h.HighestID);
  StoreI32(p + 4, h.DBVersion);
  StoreShortString(p + 8, 63, h.Description, 0);
  StoreI32(p + 72, h.Revision);
  std::memcpy(p + 76, h.Reserved.data(), h.Reserved.size());
}

namespace {
constexpr std::array<int32_t, 5> kMetaOfs = {0, 256, 384, 512, 768};
constexpr std::array<int32_t, 5> kMetaCap = {255, 127, 127, 255, 255};
}  // namespace

TMetaInfo DecodeMeta(const uint8_t* p) {
  TMetaInfo m;
  std::string* f[5] = {&m.Keywords, &m.Caption, &m.FilePath, &m.Descriptor, &m.Comment};
  for (int i = 0; i < 5; ++i) *f[i] = LoadShortString(p + kMetaOfs[i], kMetaCap[i]);
  return m;
}

void EncodeMeta(const TMetaInfo& m, uint8_t* p) {
  const std::string* f[5] = {&m.Keywords, &m.Caption, &m.FilePath, &m.Descriptor, &m.Comment};
  for (int i = 0; i < 5; ++i) StoreShortString(p + kMetaOfs[i], kMetaCap[i], *f[i], 0);
}

void DecodeIndex(const uint8_t* src, size_t n, TIxItemIDRec* dst) {
  for (size_t i = 0; i < n; ++i, src += kIxRecSize) dst[i] = {LoadI32(src), LoadI32(src + 4)};
}
void DecodeIndex(const uint8_t* src, size_t n, TIxLLRec* dst) {
  for (size_t i = 0; i < n; ++i, src += kIxRecSize) dst[i] = {LoadF32(src), LoadI32(src + 4)};
}
void EncodeIndex(const TIxItemIDRec* src, size_t n, uint8_t* dst) {
  for (size_t i = 0; i < n; ++i, dst += kIxRecSize) {
    StoreI32(dst, src[i].ItemID);
    StoreI32(dst + 4, src[i].index);
  }
}
void EncodeIndex(const TIxLLRec* src, size_t n, uint8_t* dst) {
  for (size_t i = 0; i < n; ++i, dst += kIxRecSize) {
    StoreF32(dst, src[i].LLValue);
    StoreI32(dst + 4, src[i].index);
  }
}

// ---- files -----------------------------------------------------------------------

void RaiseIO(int code) { throw EInOutError(InOutErrorMessage(code), code); }
void RaiseErrno(int err) { RaiseIO(InOutErrorCodeOfErrno(err)); }

void ReadAt(int fd, void* buf, size_t n, int64_t off) {
  auto* p = static_cast<uint8_t*>(buf);
  while (n > 0) {
    const ssize_t r = ::pread(fd, p, std::min<size_t>(n, size_t{1} << 30), off);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) RaiseErrno(errno);
    if (r == 0) RaiseIO(100);
    p += r;
    n -= static_cast<size_t>(r);
    off += r;
  }
}

void WriteAt(int fd, const void* buf, size_t n, int64_t off) {
  const auto* p = static_cast<const uint8_t*>(buf);
  while (n > 0) {
    const ssize_t r = ::pwrite(fd, p, std::min<size_t>(n, size_t{1} << 30), off);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) RaiseIO(r < 0 && (errno == EACCES || errno == EBADF || errno == EPERM) ? 5 : 101);
    p += r;
    n -= static_cast<size_t>(r);
    off += r;
  }
  AfterChange();
}

void SyncData(int fd) {
  if (GeoDBSync(fd, false) != 0) RaiseErrno(errno);
}

// A close cut short may or may not have released the descriptor, and the
// state's destructors close theirs: the thread's cancellation waits.
void CloseFd(int& fd) {
  if (fd >= 0) {
    const TCancelHeld held;
    ::close(fd);
  }
  fd = -1;
}

namespace {

// A descriptor closed when it goes out of scope unless released.
struct TFd {
  int fd = -1;
  TFd() = default;
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  ~TFd() { CloseFd(fd); }
  int Release() { return std::exchange(fd, -1); }
};

}  // namespace

void SyncFolderOf(const std::string& Path) {
  const size_t slash = Path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : Path.substr(0, std::max<size_t>(slash, 1));
  TFd f;
  f.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (f.fd < 0) RaiseErrno(errno);
  const int r = GeoDBSync(f.fd, true), err = errno;
  // a file system that cannot sync a folder (EINVAL) keeps nothing for it
  if (r != 0 && err != EINVAL) RaiseErrno(err);
}

int64_t FileSizeOf(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) RaiseErrno(errno);
  return st.st_size;
}

namespace {

// Opens an existing file; false when it does not exist, EInOutError for any
// other failure (a file that is there is never created anew).
bool OpenExisting(const std::string& Path, int Flags, TFd& f) {
  f.fd = ::open(Path.c_str(), Flags | O_CLOEXEC);
  if (f.fd >= 0) return true;
  if (errno == ENOENT) return false;
  RaiseErrno(errno);
}

void CreateNew(const std::string& Path, TFd& f) {
  f.fd = ::open(Path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (f.fd < 0) RaiseErrno(errno);
  AfterChange();
}

bool Exists(const std::string& Path) {
  struct stat st;
  return ::lstat(Path.c_str(), &st) == 0;
}

TgdbSystemData NewHeader() { return TgdbSystemData{}; }

// The header of an open data file known to hold one.
TgdbSystemData ReadHeader(int fd) {
  uint8_t h[kHeaderSize];
  ReadAt(fd, h, kHeaderSize, 0);
  return DecodeHeader(h);
}

// Reads an index file of exactly n records into Ix; false (nothing read) for
// any other length.
template <class Rec>
bool ReadIndexFile(int fd, size_t n, TBuffer<Rec>& Ix) {
  const int64_t size = FileSizeOf(fd);
  if (size != static_cast<int64_t>(n) * kIxRecSize) return false;
  Ix.resize(n);
  ReadIndexRecords(fd, n, Ix.data());
  return true;
}

}  // namespace
}  // namespace geodb

// ---- the state -------------------------------------------------------------------

// ---- the summary in memory ---------------------------------------------------

void TSummary::Allocate(TSlab& s) { s.P = static_cast<TRawRec*>(AllocLarge(kSlab * sizeof(TRawRec))); }

void TSummary::Free() noexcept {
  for (TSlab& s : FSlabs)
    if (s.P) FreeLarge(s.P, kSlab * sizeof(TRawRec));
  FSlabs.clear();
  FN = FFileN = 0;
  FFd = -1;
}

void TSummary::Grow(size_t n) const {
  const size_t slabs = (n + kSlab - 1) >> kSlabBits;
  if (FSlabs.size() < slabs) FSlabs.resize(slabs);
}

void TSummary::OnFile(int fd, size_t n) {
  Free();
  FFd = fd;
  FFileN = FN = n;
  Grow(n);
}

void TSummary::ReadPiece(size_t r) const {
  TSlab& s = FSlabs[r >> kSlabBits];
  if (!s.P) Allocate(s);
  const size_t first = r & ~(kPiece - 1), end = std::min({first + kPiece, FFileN, FN});
  if (end > first)
    ReadAt(FFd, s.P + (first & (kSlab - 1)), (end - first) * kSumRecSize, static_cast<int64_t>(first) * kSumRecSize);
  s.Read |= uint64_t{1} << ((r >> kPieceBits) & 63);
}

void TSummary::MarkRead(size_t from, size_t to) const {
  for (size_t p = from >> kPieceBits; p <= (to - 1) >> kPieceBits; ++p)
    FSlabs[p >> (kSlabBits - kPieceBits)].Read |= uint64_t{1} << (p & 63);
}

void TSummary::LoadAll() const {
  for (size_t r = 0; r < FN; r += kPiece) Slot(r);
}

void TSummary::Assign(const TBuffer<TRawRec>& b) {
  Free();
  FN = b.size();
  Grow(FN);
  for (size_t r = 0; r < FN; ++r) *Slot(r) = b[r];
}

void TGeoDBState::Report(int32_t p) {
  if (Owner.OnPercentDone && PercDoneEnabled) Owner.OnPercentDone(&Owner, p);
}

void TGeoDBState::Fail(std::string_view Reason) const {
  throw EQELGeoDBError(ComponentMessage(&Owner, Reason));
}

void TGeoDBState::CloseFiles() {
  UnmapHeader();
  CloseFd(FdSum);
  CloseFd(FdData);
}

// Every add writes the header: through a shared mapping of it that costs no
// system call (what is stored there is in the file as a write would put it,
// and stays there when the process is killed).
void TGeoDBState::WriteHeader() {
  uint8_t h[kHeaderSize];
  EncodeHeader(Sys, h);
  if (!HeaderMap && DataWritable && FileSizeOf(FdData) >= kHeaderSize) {
    void* p = ::mmap(nullptr, kHeaderSize, PROT_READ | PROT_WRITE, MAP_SHARED, FdData, 0);
    if (p != MAP_FAILED) HeaderMap = static_cast<uint8_t*>(p);
  }
  if (HeaderMap) {
    std::memcpy(HeaderMap, h, kHeaderSize);
    AfterChange();
  } else {
    WriteAt(FdData, h, kHeaderSize, 0);
  }
  HeaderDirty = false;
}

void TGeoDBState::UnmapHeader() {
  if (HeaderMap) ::munmap(HeaderMap, kHeaderSize);
  HeaderMap = nullptr;
}

void TGeoDBState::FlushDeferred() {
  if (!IsOpen()) return;
  if (LazyWrite) SaveIndexes();
}

// ---- the mark of a clean close -------------------------------------------------
//
// B.qelgcl holds, for each of the seven files, its device, inode, size,
// modification and status-change times as they were when the database was
// closed with the files consistent (the indices those of the summary, the
// header's HighestID the largest identifier, the summary whole), and the
// same for B.qelgnm, the index of names, when it was written with them.
// Opening trusts the files without reading them only when every file still
// has exactly these values.  Any write to a file sets its status-change time
// (no program can set it back), so a change by another program, or by an
// older build that knows nothing of the mark, is seen.  The times have the
// resolution of the system's clock tick, so the mark is only put in place
// once its own status-change time is later than every file's: a write after
// it then gives a file a time it did not have.  The first change of a
// session removes the mark before writing anything.

namespace {

constexpr char kMarkMagic[8] = {'Q', 'E', 'L', 'G', 'D', 'B', 'O', 'K'};
constexpr int32_t kMarkVersion = 1;
constexpr size_t kMarkFileBytes = 8 * 7 * 8;
constexpr size_t kMarkSize = 8 + 4 + 8 + 4 + kMarkFileBytes + 8;

uint64_t Fnv(const uint8_t* p, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// The seven values of a file as the mark keeps them.
void StoreFileId(uint8_t* p, const struct stat& st) {
  const uint64_t v[7] = {static_cast<uint64_t>(st.st_dev),           static_cast<uint64_t>(st.st_ino),
                         static_cast<uint64_t>(st.st_size),          static_cast<uint64_t>(st.st_mtim.tv_sec),
                         static_cast<uint64_t>(st.st_mtim.tv_nsec),  static_cast<uint64_t>(st.st_ctim.tv_sec),
                         static_cast<uint64_t>(st.st_ctim.tv_nsec)};
  for (int i = 0; i < 7; ++i) StoreLE64(p + 8 * i, v[i]);
}

bool Later(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// The mark's bytes for files st[0..6] (summary, data, indices 0..4) and n
// summary records, and st[7] (the index of names) when Names.
void EncodeMark(const struct stat* st, int64_t n, bool Names, uint8_t* m) {
  std::memset(m, 0, kMarkSize);
  std::memcpy(m, kMarkMagic, 8);
  StoreI32(m + 8, kMarkVersion);
  StoreLE64(m + 12, static_cast<uint64_t>(n));
  StoreI32(m + 20, Names ? 1 : 0);
  for (int i = 0; i < (Names ? 8 : 7); ++i) StoreFileId(m + 24 + 56 * i, st[i]);
  StoreLE64(m + kMarkSize - 8, Fnv(m, kMarkSize - 8));
}

// Whether the mark at Path describes files st[0..6] (and st[7], the index of
// names, when it names it and Names holds) exactly and was put in place
// after their last change; Names tells whether it vouches for the names.
bool MarkHolds(const std::string& Path, const struct stat* st, bool& Names) {
  TFd f;
  f.fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (f.fd < 0) return false;
  struct stat ms;
  if (::fstat(f.fd, &ms) != 0 || !S_ISREG(ms.st_mode) || ms.st_size != static_cast<off_t>(kMarkSize)) return false;
  uint8_t m[kMarkSize], want[kMarkSize];
  if (::pread(f.fd, m, kMarkSize, 0) != static_cast<ssize_t>(kMarkSize)) return false;
  const bool names = LoadI32(m + 20) == 1;
  if (names && !Names) return false;
  EncodeMark(st, st[0].st_size / kSumRecSize, names, want);
  if (std::memcmp(m, want, kMarkSize) != 0) return false;
  for (int i = 0; i < (names ? 8 : 7); ++i)
    if (!Later(ms.st_ctim, st[i].st_ctim)) return false;
  Names = names;
  return true;
}

}  // namespace

void TGeoDBState::BeginChange() {
  if (MarkGone || NameMark.empty()) return;
  TFd emptied;
  const bool removed = ::unlink(NameMark.c_str()) == 0;
  if (!removed && errno != ENOENT) {
    // Where it cannot be removed it is emptied, which no open takes for a mark.
    emptied.fd = ::open(NameMark.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (emptied.fd < 0) RaiseErrno(errno);
  }
  AfterChange();
  // Gone on disk before anything it would vouch for is written, so that no
  // system crash brings it back over changed files.
  MarkUnsynced = MarkUnsynced || removed;
  if (MarkUnsynced) SyncFolderOf(NameMark);
  MarkUnsynced = false;
  if (emptied.fd >= 0) SyncData(emptied.fd);
  MarkGone = true;
  MarkValid = false;
}

void TGeoDBState::WriteMark() noexcept {
  // Written whole or not at all, the thread's cancellation waiting: it may
  // end a session whose changes are already on file.
  const TCancelHeld held;
  // A mark that still holds is written again only to add the index of names.
  if (MarkValid && (!NamesReady || NamesFromFile)) return;
  if (!IsOpen() || Failed || HeaderDirty || !IxOnDisk || !Pend0.empty()) return;
  struct stat st[8];
  TFd files[6];  // the index files and the index of names, to be synced
  if (::fstat(FdSum, &st[0]) != 0 || ::fstat(FdData, &st[1]) != 0) return;
  for (int i = 0; i < 5; ++i) {
    files[i].fd = ::open(NameIX[i].c_str(), O_RDONLY | O_CLOEXEC);
    if (files[i].fd < 0 || ::fstat(files[i].fd, &st[2 + i]) != 0) return;
  }
  if (st[0].st_size != static_cast<off_t>(Sum.size()) * kSumRecSize) return;
  for (int i = 2; i < 7; ++i)
    if (st[i].st_size != static_cast<off_t>(Sum.size()) * kIxRecSize) return;
  // The index of names goes with them when it is in memory (or on file as
  // it was opened), so that the next open need not read every record.
  bool names = NamesReady && ((NamesFromFile && PendNames.empty()) || SaveNames());
  if (names) files[5].fd = ::open(NameNames.c_str(), O_RDONLY | O_CLOEXEC);
  names = names && files[5].fd >= 0 && ::fstat(files[5].fd, &st[7]) == 0 &&
          st[7].st_size == static_cast<off_t>(Sum.size()) * kIxRecSize;
  uint8_t m[kMarkSize];
  EncodeMark(st, static_cast<int64_t>(Sum.size()), names, m);
  std::string tmp;
  TFd f;
  try {
    tmp = NameMark + "~";
    // Every file is on disk before the mark that vouches for it, so that no
    // system crash leaves a mark over older bytes.
    SyncData(FdSum);
    SyncData(FdData);
    for (int i = 0; i < (names ? 6 : 5); ++i) SyncData(files[i].fd);
    f.fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (f.fd < 0) return;
    AfterChange();
    WriteAt(f.fd, m, kMarkSize, 0);
    // Its status-change time must be later than every file's; the clock's
    // tick may take a few milliseconds to come (where file times have a
    // coarser grain, no mark is made).
    for (int tries = 0;; ++tries) {
      struct stat ms;
      if (::fstat(f.fd, &ms) != 0) throw 0;
      bool later = true;
      for (int i = 0; i < (names ? 8 : 7); ++i) later = later && Later(ms.st_ctim, st[i].st_ctim);
      if (later) break;
      if (tries == 50) throw 0;
      const struct timespec ms1{0, 1000000};
      ::nanosleep(&ms1, nullptr);
      if (::futimens(f.fd, nullptr) != 0) throw 0;
    }
    SyncData(f.fd);
    CloseFd(f.fd);
    if (::rename(tmp.c_str(), NameMark.c_str()) != 0) throw 0;
    AfterChange();
    MarkValid = true;
    NamesFromFile = names;
  } catch (const std::exception&) {
    // an error of the files or of memory: no mark, the next open checks
    CloseFd(f.fd);
    if (!tmp.empty()) ::unlink(tmp.c_str());
  } catch (int) {
    CloseFd(f.fd);
    ::unlink(tmp.c_str());
  }
}

// ---- opening and closing -----------------------------------------------------

namespace {
// The header's HighestID as at least every identifier in Ids; identifiers
// are positive, so a negative value of a damaged header counts as 0.
int32_t HighestInUse(int32_t Header, const TBuffer<uint32_t>& Ids) {
  int32_t h = std::max(Header, 0);
  for (const uint32_t id : Ids) h = std::max(h, static_cast<int32_t>(id));
  return h;
}
}  // namespace

// A database being opened.  Nothing here touches the state: the database
// open until now stays as it is until TakeOver, so that a failure leaves it
// open.
struct TGeoDBState::TOpening {
  std::string Base, GDS, GDD, Mark, Names;
  std::array<std::string, 5> IX;
  TFd FIx[5], FSum, FData;
  bool HasIx[5] = {}, HasSum = false, HasData = false;
  bool Writable = true;  // the data file

  TSummary Sum;
  TIDIndex Ix0;
  std::array<TLLIndex, 4> LL;
  TIDIndex NameIx;
  TgdbSystemData Sys = NewHeader();
  bool Clean = false, HeaderDirty = false, NamesKept = false;
  // Unless clean: the keys of every record (item identifiers, then the four
  // coordinates' bit patterns) and whether each index file had the
  // summary's length, for checking the indices.
  TBuffer<uint32_t> Cols[5];
  bool Read[5] = {};

  explicit TOpening(const std::string& Name) : Base(StripExtension(Name)) {
    const std::string path = NativePath(Base);
    GDS = path + ".qelgds";
    GDD = path + ".qelgdd";
    for (int i = 0; i < 5; ++i) IX[i] = path + ".qelgi" + std::to_string(i);
    Mark = path + ".qelgcl";
    Names = path + ".qelgnm";
  }

  // A garbage collection cut short: undone while its data file was not yet
  // in place, finished once it was.  (A new data file is made the same way.)
  void FinishGarbageCollection() const {
    if (Exists(GDD + "~")) {
      ::unlink((GDD + "~").c_str());
      AfterChange();
      ::unlink((GDS + "~").c_str());
      AfterChange();
    } else if (Exists(GDS + "~")) {
      if (::rename((GDS + "~").c_str(), GDS.c_str()) != 0) RaiseErrno(errno);
      AfterChange();
    }
  }

  // The files that are there; a data file that is only readable still opens
  // (adding fails later).
  void OpenFiles() {
    for (int i : {1, 2, 3, 4, 0}) HasIx[i] = OpenExisting(IX[i], O_RDWR, FIx[i]);
    HasSum = OpenExisting(GDS, O_RDWR, FSum);
    FData.fd = ::open(GDD.c_str(), O_RDWR | O_CLOEXEC);
    if (FData.fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
      Writable = false;
      FData.fd = ::open(GDD.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (FData.fd < 0 && errno != ENOENT) RaiseErrno(errno);
    HasData = FData.fd >= 0;
    // The summary refers to payloads in the data file: without it the
    // database is damaged, and a fresh header would hand out old identifiers.
    if (HasSum && !HasData) RaiseIO(2);
  }

  // Closed cleanly and unchanged since: the header now, the summary and the
  // indices (and the index of names, when the mark vouches for it) as they
  // are used.  Whether it was.
  bool TrustMark(TGeoDBState* Owner) {
    if constexpr (std::endian::native != std::endian::little) return false;
    if (!HasSum || !HasData || !std::all_of(HasIx, HasIx + 5, [](bool b) { return b; })) return false;
    struct stat st[8];
    bool ok = ::fstat(FSum.fd, &st[0]) == 0 && ::fstat(FData.fd, &st[1]) == 0;
    for (int i = 0; i < 5 && ok; ++i) ok = ::fstat(FIx[i].fd, &st[2 + i]) == 0;
    TFd fNames;
    fNames.fd = ::open(Names.c_str(), O_RDONLY | O_CLOEXEC);
    NamesKept = fNames.fd >= 0 && ::fstat(fNames.fd, &st[7]) == 0;
    if (!ok || st[1].st_size < kHeaderSize || st[0].st_size / kSumRecSize > INT32_MAX ||
        !MarkHolds(Mark, st, NamesKept)) {
      NamesKept = false;
      return false;
    }
    const auto n = static_cast<size_t>(st[0].st_size / kSumRecSize);
    Sys = ReadHeader(FData.fd);
    Sum.OnFile(FSum.fd, n);
    Ix0.OnFile(FIx[0].Release(), n, Owner);
    for (int k = 0; k < 4; ++k) LL[k].OnFile(FIx[k + 1].Release(), n, Owner);
    if (NamesKept) NameIx.OnFile(fNames.Release(), n, Owner);
    return Clean = true;
  }

  // The summary is read a piece at a time and the keys of every record are
  // taken out while the piece is still in the cache; then the header.
  void ReadSummaryAndHeader() {
    if (HasSum) {
      const auto n = static_cast<size_t>(std::min<int64_t>(FileSizeOf(FSum.fd) / kSumRecSize, INT32_MAX));
      for (auto& c : Cols) c.resize(n);
      Sum.ReadAll(FSum.fd, n, [&](size_t at, size_t m) {
        for (size_t r = at; r < at + m; ++r) {
          const uint8_t* p = Sum[r].data();
          Cols[0][r] = LoadLE32(p + ofsItemId);
          for (int k = 1; k <= 4; ++k) Cols[k][r] = LoadLE32(p + ofsLatLow + 4 * (k - 1));
        }
      });
    }
    if (HasData) {
      if (FileSizeOf(FData.fd) < kHeaderSize) RaiseIO(100);
      Sys = ReadHeader(FData.fd);
    }
  }

  // A delete cut short between writing the last record over the deleted one
  // and shortening the file leaves that record twice: it counts once.
  void DropRepeatedLastRecord() {
    const size_t n = Sum.size();
    if (n < 2) return;
    const uint32_t last = Cols[0][n - 1];
    for (size_t r = 0; r + 1 < n; ++r)
      if (Cols[0][r] == last && Sum[r] == Sum[n - 1]) {
        Sum.PopBack();
        for (auto& c : Cols) c.pop_back();
        return;
      }
  }

  // The header's HighestID as at least every identifier in use; the header
  // is written again by the next add.
  void RaiseHighestID() {
    const int32_t onFile = Sys.HighestID;
    Sys.HighestID = HighestInUse(Sys.HighestID, Cols[0]);
    HeaderDirty = Sys.HighestID != onFile;
  }

  // The index files of the summary's length, in memory; the others empty.
  void ReadIndexFiles() {
    const size_t n = Sum.size();
    TBuffer<TIxItemIDRec> i0;
    Read[0] = HasIx[0] && ReadIndexFile(FIx[0].fd, n, i0);
    Ix0.Assign(std::move(i0));
    for (int k = 1; k <= 4; ++k) {
      TBuffer<TIxLLRec> l;
      Read[k] = HasIx[k] && ReadIndexFile(FIx[k].fd, n, l);
      LL[k - 1].Assign(std::move(l));
    }
  }

  // Every file is there or made now; the data file first, so that a summary
  // never stands without one.  The new data file gets its header under a
  // scratch name and is renamed in place, so that no kill leaves one
  // without a header.
  void CreateMissingFiles() {
    if (!HasData) {
      const std::string tmp = GDD + "~";
      CreateNew(tmp, FData);
      try {
        uint8_t h[kHeaderSize] = {};
        EncodeHeader(Sys, h);
        WriteAt(FData.fd, h, kHeaderSize, 0);
        SyncData(FData.fd);
        if (::rename(tmp.c_str(), GDD.c_str()) != 0) RaiseErrno(errno);
      } catch (...) {
        ::unlink(tmp.c_str());
        throw;
      }
      AfterChange();
    }
    if (!HasSum) CreateNew(GDS, FSum);
    for (int i = 0; i < 5; ++i)
      if (!HasIx[i]) CreateNew(IX[i], FIx[i]);
  }
};

void TGeoDBState::Open(const std::string& Name) {
  // Deferred changes of the database open now are written first, so that
  // they are never lost to the switch.
  FlushDeferred();
  TOpening o(Name);
  o.FinishGarbageCollection();
  o.OpenFiles();
  if (!o.TrustMark(this)) {
    o.ReadSummaryAndHeader();
    o.DropRepeatedLastRecord();
    o.RaiseHighestID();
    o.ReadIndexFiles();
    o.CreateMissingFiles();
  }
  for (auto& f : o.FIx) CloseFd(f.fd);
  TakeOver(o);
  // Indices that disagree with the summary are rebuilt in memory.
  if (!o.Clean) {
    std::vector<uint64_t> seen;
    for (int i = 0; i < 5; ++i)
      if (!o.Read[i] || !IndexMatches(i, o.Cols[i], seen)) RebuildIndex(i);
  }
}

void IndexFileDisagrees(TGeoDBState& S) { S.Distrust(); }

void TGeoDBState::Distrust() {
  MarkValid = false;
  Ix0.LoadUnchecked();
  for (const TLLIndex& ix : IxLL) ix.LoadUnchecked();
  const size_t n = Sum.size();
  TBuffer<uint32_t> keys(n);
  std::vector<uint64_t> seen;
  for (int i = 0; i < 5; ++i) {
    const int32_t at = i == 0 ? ofsItemId : ofsLatLow + 4 * (i - 1);
    for (size_t r = 0; r < n; ++r) keys[r] = LoadLE32(Sum[r].data() + at);
    if (i == 0) {
      const int32_t was = Sys.HighestID;
      Sys.HighestID = HighestInUse(was, keys);
      HeaderDirty = HeaderDirty || Sys.HighestID != was;
    }
    if (!IndexMatches(i, keys, seen)) RebuildIndex(i);
  }
  if (NamesReady) {
    NamesReady = false;
    BuildNames();
  }
}

void TGeoDBState::TakeOver(TOpening& o) {
  WriteMark();
  CloseFiles();
  Base = o.Base;
  NameGDS = o.GDS;
  NameGDD = o.GDD;
  NameIX = o.IX;
  NameMark = o.Mark;
  FdSum = o.FSum.Release();
  FdData = o.FData.Release();
  DataWritable = o.Writable;
  Sum = std::move(o.Sum);
  Sys = o.Sys;
  HeaderDirty = o.HeaderDirty;
  Ix0 = std::move(o.Ix0);
  for (int k = 0; k < 4; ++k) IxLL[k] = std::move(o.LL[k]);
  Pend0.clear();
  for (auto& p : PendLL) p.clear();
  ClearNames();
  NameNames = o.Names;
  NameIx = std::move(o.NameIx);
  NamesReady = NamesFromFile = o.NamesKept;
  MarkValid = o.Clean;
  MarkGone = MarkUnsynced = false;
  Failed = false;
  IxOnDisk = true;
}

void TGeoDBState::Close() {
  FlushDeferred();
  WriteMark();
  CloseFiles();
  LazyWrite = false;
  Sys = NewHeader();
  HeaderDirty = false;
  Base.clear();
  NameGDS.clear();
  NameGDD.clear();
  NameMark.clear();
  for (auto& s : NameIX) s.clear();
  Sum = {};
  Ix0 = {};
  Pend0 = {};
  for (int k = 0; k < 4; ++k) {
    IxLL[k] = {};
    PendLL[k] = {};
  }
  ClearNames();
  NameNames.clear();
  MarkValid = MarkGone = MarkUnsynced = Failed = IxOnDisk = false;
}

}  // namespace detail

// ---- free routines -------------------------------------------------------------

TSCoords ExtractLocation(const TgdbData& Data) { return {Data.LatLow, Data.LongLow}; }

void ClearMetaInfo(TMetaInfo& MetaInfo) { MetaInfo = TMetaInfo{}; }

void ClearGdbData(TgdbData& Data) {
  const int32_t n = Data.NumPoints;
  Data = TgdbData{};
  Data.Date = Now();
  Data.NumPoints = n;
}

namespace {
std::string GeoText(double v, double limit, TDegreeFormat Format, int32_t Decimals, const char* pos,
                    const char* neg) {
  if (std::isnan(v)) v = -limit;
  v = std::clamp(v, -limit, limit);
  return DegreeToStr(std::fabs(v), Format, Decimals) + (v >= 0 ? pos : neg);
}
}  // namespace

std::string GeoLatitude(double Latitude, TDegreeFormat Format, int32_t Decimals) {
  return GeoText(Latitude, 90, Format, Decimals, " N", " S");
}

std::string GeoLongitude(double Longitude, TDegreeFormat Format, int32_t Decimals) {
  return GeoText(Longitude, 180, Format, Decimals, " E", " W");
}

TgdbSystemData ReadSystemInformation(const std::string& FileName) {
  const std::string name = NativePath(StripExtension(FileName)) + ".qelgdd";
  detail::TFd f;
  f.fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (f.fd < 0) detail::RaiseErrno(errno);
  if (detail::FileSizeOf(f.fd) < detail::kHeaderSize) detail::RaiseIO(100);
  return detail::ReadHeader(f.fd);
}

// ---- the component: construction and properties ----------------------------------

TGeoDB::TGeoDB(TComponent* AOwner) : TComponent(AOwner), FState(std::make_unique<detail::TGeoDBState>(*this)) {}

TGeoDB::~TGeoDB() {
  // The deferred writes and the mark complete: a destructor cannot pass the
  // thread's cancellation on.
  const detail::TCancelHeld held;
  try {
    FState->FlushDeferred();
    FState->WriteMark();
  } catch (const std::exception&) {
    // A destructor cannot report; LazyWrite off before destruction shows it.
  }
}

std::string TGeoDB::DBName() const { return FState->Base; }

void TGeoDB::SetDBName(const std::string& Value) {
  if (Value.empty())
    FState->Close();
  else
    FState->Open(Value);
}

int32_t TGeoDB::NumEntries() const { return FState->N(); }
bool TGeoDB::LazyWrite() const { return FState->LazyWrite; }

void TGeoDB::SetLazyWrite(bool Value) {
  if (Value) {
    FState->LazyWrite = true;
    return;
  }
  FState->LazyWrite = false;
  if (!FState->IsOpen()) return;
  FState->SaveIndexes();
}

bool TGeoDB::OnPercDoneEnabled() const { return FState->PercDoneEnabled; }
void TGeoDB::SetOnPercDoneEnabled(bool Value) { FState->PercDoneEnabled = Value; }
std::string TGeoDB::Description() const { return FState->Sys.Description; }
int32_t TGeoDB::Revision() const { return FState->Sys.Revision; }
int32_t TGeoDB::DBVersion() const { return FState->Sys.DBVersion; }

QEL_PASSES_FORCED_UNWIND void TGeoDB::SetDescription(const std::string& Value) {
  if (!FState->IsOpen()) return;
  const std::string old = FState->Sys.Description;
  FState->Sys.Description = std::string(Utf8Head(Value, 60));
  try {
    detail::TChange change(*FState);
    FState->WriteHeader();
    change.Done();
  } catch (const EInOutError&) {
    FState->Sys.Description = old;
    FState->Fail("SetDescription: cannot open database.");
  } catch (const abi::__forced_unwind&) {
    FState->Sys.Description = old;
    throw;
  }
}

QEL_PASSES_FORCED_UNWIND void TGeoDB::SetRevision(int32_t Value) {
  if (!FState->IsOpen()) return;
  const int32_t old = FState->Sys.Revision;
  FState->Sys.Revision = Value;
  try {
    detail::TChange change(*FState);
    FState->WriteHeader();
    change.Done();
  } catch (const EInOutError&) {
    FState->Sys.Revision = old;
    FState->Fail("SetRevision: cannot open database.");
  } catch (const abi::__forced_unwind&) {
    FState->Sys.Revision = old;
    throw;
  }
}

TgdbData TGeoDB::Data(int32_t ix) const {
  const int32_t n = FState->N();
  if (n == 0) return TgdbData{};
  return detail::DecodeRecord(FState->Sum[static_cast<size_t>(std::clamp(ix, 1, n) - 1)].data());
}

TIxItemIDRec TGeoDB::IxItemID(int32_t ix) const {
  const int32_t n = FState->N();
  if (n == 0) return {0, 0};
  FState->Merge();
  TIxItemIDRec r = FState->Ix0.At(static_cast<size_t>(std::clamp(ix, 1, n) - 1));
  ++r.index;
  return r;
}

namespace {
TIxLLRec LLSlot(const detail::TGeoDBState& s, int k, int32_t ix) {
  const int32_t n = s.N();
  if (n == 0) return {0, 0};
  s.Merge();
  TIxLLRec r = s.IxLL[k].At(static_cast<size_t>(std::clamp(ix, 1, n) - 1));
  ++r.index;
  return r;
}
}  // namespace

TIxLLRec TGeoDB::IxLatLow(int32_t ix) const { return LLSlot(*FState, 0, ix); }
TIxLLRec TGeoDB::IxLatHigh(int32_t ix) const { return LLSlot(*FState, 1, ix); }
TIxLLRec TGeoDB::IxLongLow(int32_t ix) const { return LLSlot(*FState, 2, ix); }
TIxLLRec TGeoDB::IxLongHigh(int32_t ix) const { return LLSlot(*FState, 3, ix); }

}  // namespace qel
