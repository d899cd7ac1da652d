// The geographic database's items: adding, replacing and deleting entries,
// reading payloads back, meta records and the application's fields.
//
// Order of writing: payload, summary record, indices.  The memory copy of a
// record changes only once its summary record is on file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "qel/core/Qel_stringl.h"
#include "qel/geo/Qel_geodb.h"
#include "qel/geo/detail/GeoDBFiles.h"
#include "qel/platform/System.h"

namespace qel {
namespace detail {
namespace {

// Adds, replaces and deletes entries and reads their payloads back. The public Add and Replace
// methods only pack their arguments into a TItemArgs; AddData and ReplaceData then open any source
// file, append the payload to the data file, encode the summary record and bring Sum, the names
// and the indices into line. Entries are numbered from 1, records in Sum from 0. New payloads go
// to the end of the data file; replaced or deleted ones stay there. Deleting moves the last record
// into the gap, so entry numbers do not last while item identifiers do.
struct TSource {
  int fd = -1;
  struct stat st {};
  TSource() = default;
  TSource(const TSource&) = delete;
  TSource& operator=(const TSource&) = delete;
  ~TSource() { CloseFd(fd); }
};

// total must not be 0. The callers see to it: they divide inside loops that an empty payload never
// enters, or raise the total to 1 first.
int32_t Percent(double done, double total) { return Round<int32_t>(100.0 * done / total); }

}  // namespace

void TGeoDBState::CheckPayload(int64_t Offset, int64_t Count) const {
  // A range ending exactly at the end of the file passes: offset 100 with 80 bytes needs a file of
  // at least 180. A negative count, as a damaged record may hold, is refused as well.
  if (Offset < 0 || Count < 0 || Offset + Count > FileSizeOf(FdData)) RaiseIO(100);
}

// Appends the payload and puts its place and size into d; the summary is left to the caller, so a
// failure here leaves no record pointing at half a payload. A kind that is neither a point list
// nor a BLOB, such as a town, writes nothing.
void TGeoDBState::WritePayload(const TItemArgs& a, int SourceFd, TgdbData& d) {
  auto payloadOffset = [&]() {
    const int64_t off = FileSizeOf(FdData);
    // Offsets are 32-bit in the summary record.
    if (off > INT32_MAX) Fail("AddData: data file larger than 2147483647 bytes.");
    return static_cast<int32_t>(off);
  };
  const bool progress = Owner.OnPercentDone && PercDoneEnabled;
  if (IsPointList(a.Kind)) {
    static const TgdbPolygon none;
    const TgdbPolygon& poly = a.Polygon ? *a.Polygon : none;
    d.Closed = a.ClosedLine;
    // The box is taken from the points, over whatever NewRecord put there. It starts inside out so
    // that the first point sets both ends, which is why each bound has its own test without an
    // else. Without points it stays inside out, 90 to -90.
    d.LatLow = 90;
    d.LatHigh = -90;
    d.LongLow = 180;
    d.LongHigh = -180;
    for (const TSCoords& c : poly) {
      if (c.Latit < d.LatLow) d.LatLow = c.Latit;
      if (c.Latit > d.LatHigh) d.LatHigh = c.Latit;
      if (c.Longit < d.LongLow) d.LongLow = c.Longit;
      if (c.Longit > d.LongHigh) d.LongHigh = c.Longit;
    }
    const size_t n = poly.size();
    // A point takes 8 bytes, so this stops at 268435455 points and keeps the count within the
    // 32-bit NumPoints.
    if (n > INT32_MAX / 8) Fail("AddData: data file larger than 2147483647 bytes.");
    d.BlobOffset = payloadOffset();
    d.NumPoints = static_cast<int32_t>(n);
    constexpr size_t kChunk = kBlockSize / 8;
    uint8_t buf[kBlockSize];
    for (size_t at = 0; at < n; at += kChunk) {
      const size_t m = std::min(kChunk, n - at);
      for (size_t j = 0; j < m; ++j) {
        // Latitude first, then longitude, 4 bytes each; RetrievePolygon reads the same layout.
        StoreF32(buf + 8 * j, poly[at + j].Latit);
        StoreF32(buf + 8 * j + 4, poly[at + j].Longit);
      }
      WriteAt(FdData, buf, 8 * m, int64_t{d.BlobOffset} + 8 * static_cast<int64_t>(at));
      if (progress)
        for (size_t j = at; j < at + m; ++j) Report(Percent(static_cast<double>(j), static_cast<double>(n)));
    }
  } else if (a.Kind == gitBLOB) {
    uint8_t meta[kMetaSize] = {};
    EncodeMeta(a.MInfo ? *a.MInfo : TMetaInfo{}, meta);
    // BlobOffset points at the meta record, and the BLOB's own bytes begin kMetaSize later. Size
    // counts only those bytes.
    d.BlobOffset = payloadOffset();
    WriteAt(FdData, meta, kMetaSize, d.BlobOffset);
    const int64_t base = int64_t{d.BlobOffset} + kMetaSize;
    if (SourceFd >= 0) {
      uint8_t buf[kBlockSize];
      int64_t total = 0;
      const double expected = std::max<double>(1, static_cast<double>(a.NBytes));
      for (;;) {
        const ssize_t r = ::read(SourceFd, buf, kBlockSize);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) RaiseErrno(errno);
        if (r == 0) break;
        // The source may grow after OpenSource measured it, so the limit is checked against the
        // bytes really read; they also give Size. The percentage is held at 100 for the same
        // reason.
        if (total + r > INT32_MAX) Fail("AddData: file larger than 2147483647 bytes.");
        WriteAt(FdData, buf, static_cast<size_t>(r), base + total);
        total += r;
        Report(std::min(100, Percent(static_cast<double>(total), expected)));
      }
      d.Size = static_cast<int32_t>(total);
    } else {
      // A null pointer or a size of 0 or less makes an empty BLOB: the meta record alone.
      const int64_t size = a.Bytes && a.NBytes > 0 ? a.NBytes : 0;
      const auto* p = static_cast<const uint8_t*>(a.Bytes);
      int64_t blocks = 0;
      // Only whole blocks are written and reported here. A size of 2.5 blocks reports 40 and 80,
      // the half block follows below, and the 100 comes from AddData or ReplaceData.
      for (; (blocks + 1) * kBlockSize <= size; ++blocks) {
        WriteAt(FdData, p + blocks * kBlockSize, kBlockSize, base + blocks * kBlockSize);
        Report(Percent(static_cast<double>(kBlockSize) * static_cast<double>(blocks + 1), static_cast<double>(size)));
      }
      if (size > blocks * kBlockSize)
        WriteAt(FdData, p + blocks * kBlockSize, static_cast<size_t>(size - blocks * kBlockSize),
                base + blocks * kBlockSize);
      d.Size = static_cast<int32_t>(size);
    }
  }
}

namespace {

// The source of a BLOB from a file, opened before anything is written; its
// size goes into a.  This and NewRecord are inline: every add passes
// through both, and most adds have no source file.
inline void OpenSource(const TGeoDBState& s, TGeoDBState::TItemArgs& a, TSource& src) {
  // Without a source file src.fd stays -1, which NewRecord and WritePayload take as the sign to
  // use a.Date and a.Bytes.
  if (a.Kind != gitBLOB || !a.SourceFile) return;
  src.fd = ::open(NativePath(*a.SourceFile).c_str(), O_RDONLY | O_CLOEXEC);
  if (src.fd < 0) RaiseErrno(errno);
  if (::fstat(src.fd, &src.st) != 0) RaiseErrno(errno);
  // A directory can be opened for reading, but reading it fails; asking here stops the add before
  // the header or the data file is touched.
  if (S_ISDIR(src.st.st_mode)) RaiseErrno(EISDIR);
  if (src.st.st_size > INT32_MAX) s.Fail("AddData: file larger than 2147483647 bytes.");
  a.NBytes = src.st.st_size;
}

TDateTime ModificationTime(const struct stat& st) {
  // Whole seconds and nanoseconds are joined as days: 500000000 ns is 0.5 s, and SecsPerDay turns
  // it into a part of a day.
  return DateTimeFromUnix(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9 / SecsPerDay;
}

// The record of item Id as the arguments give it; WritePayload adds the
// payload's fields (and a point list's box).
inline TgdbData NewRecord(int32_t Id, const TGeoDBState::TItemArgs& a, const TSource& src) {
  TgdbData d;
  d.ItemId = Id;
  d.Name = a.Name ? *a.Name : std::string();
  d.ClassFlag = a.ClassNumber;
  d.Tag = a.UserTag;
  // For a BLOB from a file the file's modification time wins and the caller's date is dropped.
  d.Date = src.fd >= 0 ? ModificationTime(src.st) : a.Date;
  d.StateFlag = a.StateFlag;
  d.LatLow = a.LatLow;
  d.LatHigh = a.LatHigh;
  d.LongLow = a.LongLow;
  d.LongHigh = a.LongHigh;
  d.Altitude = a.Altitude;
  d.ItemKind = a.Kind;
  return d;
}

}  // namespace

int32_t TGeoDBState::AddData(const TItemArgs& a0) {
  if (!IsOpen()) return -1;
  // Identifiers are never reused, so the last one ends the adding.
  if (Sys.HighestID == INT32_MAX) Fail("AddData: no item identifier left.");
  // A copy, because OpenSource writes the file's size into it. Opening the source before the
  // identifier is taken means that a missing file costs none.
  TItemArgs a = a0;
  TSource src;
  OpenSource(*this, a, src);
  Report(0);
  if (!DataWritable) Fail("AddData: cannot open database.");
  TChange change(*this);
  // The header goes to file before the record that uses its identifier, also
  // with LazyWrite: any reader of the files then hands out new ones.
  ++Sys.HighestID;
  try {
    WriteHeader();
  } catch (const EInOutError&) {
    Fail("AddData: cannot open database.");
  }
  // An add that fails from here on has used up its identifier, so the numbers may have gaps.
  TgdbData d = NewRecord(Sys.HighestID, a, src);
  WritePayload(a, src.fd, d);
  TRawRec raw;
  EncodeRecord(d, raw.data());
  // N() does not count the new record yet, so with 5 entries this writes to the sixth place, and
  // after Append the method returns 6.
  WriteAt(FdSum, raw.data(), kSumRecSize, int64_t{N()} * kSumRecSize);
  Sum.Append(raw);
  NamesAppended(Sum.size() - 1);
  InsertIntoIndex(N() - 1);
  if (!LazyWrite) SaveIndexes();
  change.Done();
  Report(100);
  return N();
}

void TGeoDBState::ReplaceData(int32_t Entry, const TItemArgs& a0) {
  if (!IsOpen() || Entry < 1 || Entry > N()) return;
  TItemArgs a = a0;
  TSource src;
  OpenSource(*this, a, src);
  Report(0);
  // The old slots must be found and taken out later, so the indices are brought into memory before
  // the files change.
  LoadIndices();
  TChange change(*this);
  const auto rec = static_cast<size_t>(Entry - 1);
  // Copied, as Sum.Set overwrites it while the index and name slots are found by the old bytes.
  const TRawRec old = Sum[rec];
  // The entry keeps its identifier; everything else, the kind included, comes from the arguments.
  TgdbData d = NewRecord(LoadI32(old.data() + ofsItemId), a, src);
  // The new payload goes to the end of the data file, so the record on file points at the old one
  // until WriteAt replaces the record.
  WritePayload(a, src.fd, d);
  TRawRec raw;
  EncodeRecord(d, raw.data());
  WriteAt(FdSum, raw.data(), kSumRecSize, static_cast<int64_t>(rec) * kSumRecSize);
  RemoveIndexEntries(static_cast<int32_t>(rec), old.data());
  Sum.Set(rec, raw);
  NamesChanged(rec, old.data());
  InsertIntoIndex(static_cast<int32_t>(rec));
  if (!LazyWrite) SaveIndexes();
  change.Done();
  Report(100);
}

void TGeoDBState::DeleteData(int32_t Entry) {
  if (!IsOpen() || Entry < 1 || Entry > N()) return;
  LoadIndices();
  TChange change(*this);
  const auto k = static_cast<size_t>(Entry - 1);
  const size_t last = Sum.size() - 1;
  // Copies: the file changes under them (and a piece of the summary not
  // yet in memory would be read from it).
  const TRawRec gone = Sum[k], moved = Sum[last];
  // The last record fills the gap: deleting entry 3 of 10 writes record 9 over record 2 and cuts
  // the file to 9 records, so the former entry 10 is now entry 3. The copy comes before the cut,
  // as the other way round a stop in between would lose the last record.
  if (k != last) WriteAt(FdSum, moved.data(), kSumRecSize, static_cast<int64_t>(k) * kSumRecSize);
  const bool cut = ::ftruncate(FdSum, static_cast<off_t>(last) * kSumRecSize) == 0;
  const int err = errno;
  AfterChange();
  // The memory follows what the files now hold: a last record left twice
  // counts once when the database is opened again.
  RemoveIndexEntries(static_cast<int32_t>(k), gone.data());
  // By now no slot carries number k, so the moved record can take it over.
  if (k != last) Repoint(static_cast<int32_t>(last), static_cast<int32_t>(k), moved.data());
  NamesDeleted(k, gone.data(), moved.data());
  Sum.Set(k, moved);
  Sum.PopBack();
  // A failed cut is raised only now, when memory and indices already show the entry as deleted.
  if (!cut) RaiseErrno(err);
  if (!LazyWrite) SaveIndexes();
  change.Done();
}

// Hands the BLOB to Sink in order, in pieces of at most kBlockSize bytes that are valid only
// during the call. An empty BLOB gives no call at all. The caller checks the range with CheckBlob
// first.
void TGeoDBState::CopyBlob(const TgdbData& d, const std::function<void(const uint8_t*, int32_t)>& Sink) {
  uint8_t buf[kBlockSize];
  const int64_t base = int64_t{d.BlobOffset} + kMetaSize;
  for (int64_t done = 0; done < d.Size;) {
    const auto m = static_cast<int32_t>(std::min<int64_t>(kBlockSize, d.Size - done));
    ReadAt(FdData, buf, static_cast<size_t>(m), base + done);
    Sink(buf, m);
    done += m;
    Report(Percent(static_cast<double>(done), d.Size));
  }
}

}  // namespace detail

using detail::TGeoDBState;
using TArgs = detail::TGeoDBState::TItemArgs;

namespace {

// Keeps only the address of Name, so the result must not outlive the caller's string; the same
// goes for the polygon, meta record and bytes added by the functions below.
TArgs Args(const TgdbName& Name, TgdbItem Kind, TDateTime Date, int32_t StateFlag, float LatLow, float LatHigh,
           float LongLow, float LongHigh, float Altitude, uint8_t ClassNumber, int32_t UserTag) {
  TArgs a;
  a.Name = &Name;
  a.Kind = Kind;
  a.Date = Date;
  a.StateFlag = StateFlag;
  a.LatLow = LatLow;
  a.LatHigh = LatHigh;
  a.LongLow = LongLow;
  a.LongHigh = LongHigh;
  a.Altitude = Altitude;
  a.ClassNumber = ClassNumber;
  a.UserTag = UserTag;
  return a;
}

// The box given here has no effect in the end, as WritePayload replaces it with that of the
// points.
TArgs PolyArgs(const TgdbName& Name, const TgdbPolygon& Polygon, bool Closed, TgdbItem Kind, TDateTime Date,
               int32_t StateFlag, float LatLow, float LatHigh, float LongLow, float LongHigh, float Altitude,
               uint8_t ClassNumber, int32_t UserTag) {
  TArgs a = Args(Name, Kind, Date, StateFlag, LatLow, LatHigh, LongLow, LongHigh, Altitude, ClassNumber, UserTag);
  a.Polygon = &Polygon;
  a.ClosedLine = Closed;
  return a;
}

// A town is a box without extent: the location serves as its low and its high corner.
TArgs TownArgs(const TgdbName& Name, TDateTime Date, int32_t StateFlag, TSCoords Location, float Altitude,
               uint8_t ClassNumber, int32_t UserTag) {
  return Args(Name, gitTown, Date, StateFlag, Location.Latit, Location.Latit, Location.Longit, Location.Longit,
              Altitude, ClassNumber, UserTag);
}

}  // namespace

int32_t TGeoDB::AddBorder(const TgdbName& Name, const TgdbPolygon& Polygon, bool ClosedLine, TDateTime Date,
                          int32_t StateFlag, float LatLow, float LatHigh, float LongLow, float LongHigh,
                          float Altitude, uint8_t ClassNumber, int32_t UserTag) {
  return FState->AddData(PolyArgs(Name, Polygon, ClosedLine, gitBorder, Date, StateFlag, LatLow, LatHigh, LongLow,
                                  LongHigh, Altitude, ClassNumber, UserTag));
}

int32_t TGeoDB::AddCity(const TgdbName& Name, const TgdbPolygon& Polygon, bool ClosedLine, TDateTime Date,
                        int32_t StateFlag, float LatLow, float LatHigh, float LongLow, float LongHigh,
                        float Altitude, uint8_t ClassNumber, int32_t UserTag) {
  return FState->AddData(PolyArgs(Name, Polygon, ClosedLine, gitCity, Date, StateFlag, LatLow, LatHigh, LongLow,
                                  LongHigh, Altitude, ClassNumber, UserTag));
}

// Lakes are closed, rivers, roads and routes open.
#define QEL_GEODB_LINE_ITEM(Kind, Add, Replace)                                                               \
  int32_t TGeoDB::Add(const TgdbName& Name, const TgdbPolygon& Polygon, TDateTime Date, int32_t StateFlag,    \
                      float LatLow, float LatHigh, float LongLow, float LongHigh, float Altitude,             \
                      uint8_t ClassNumber, int32_t UserTag) {                                                 \
    return FState->AddData(PolyArgs(Name, Polygon, Kind == gitLake, Kind, Date, StateFlag, LatLow, LatHigh,   \
                                    LongLow, LongHigh, Altitude, ClassNumber, UserTag));                      \
  }                                                                                                           \
  void TGeoDB::Replace(int32_t DBEntry, const TgdbName& Name, const TgdbPolygon& Polygon, TDateTime Date,     \
                       int32_t StateFlag, float LatLow, float LatHigh, float LongLow, float LongHigh,         \
                       float Altitude, uint8_t ClassNumber, int32_t UserTag) {                                \
    FState->ReplaceData(DBEntry, PolyArgs(Name, Polygon, Kind == gitLake, Kind, Date, StateFlag, LatLow,      \
                                          LatHigh, LongLow, LongHigh, Altitude, ClassNumber, UserTag));       \
  }
// Each use defines one Add and one Replace method, so a further line kind needs one more use here
// and both declarations in TGeoDB.
QEL_GEODB_LINE_ITEM(gitLake, AddLake, ReplaceLake)
QEL_GEODB_LINE_ITEM(gitRiver, AddRiver, ReplaceRiver)
QEL_GEODB_LINE_ITEM(gitRoad, AddRoad, ReplaceRoad)
QEL_GEODB_LINE_ITEM(gitRoute, AddRoute, ReplaceRoute)
#undef QEL_GEODB_LINE_ITEM

void TGeoDB::ReplaceBorder(int32_t DBEntry, const TgdbName& Name, const TgdbPolygon& Polygon, bool ClosedLine,
                           TDateTime Date, int32_t StateFlag, float LatLow, float LatHigh, float LongLow,
                           float LongHigh, float Altitude, uint8_t ClassNumber, int32_t UserTag) {
  // Nothing compares the new kind with the old one, so a Replace method may also turn an entry
  // into another kind.
  FState->ReplaceData(DBEntry, PolyArgs(Name, Polygon, ClosedLine, gitBorder, Date, StateFlag, LatLow, LatHigh,
                                        LongLow, LongHigh, Altitude, ClassNumber, UserTag));
}

void TGeoDB::ReplaceCity(int32_t DBEntry, const TgdbName& Name, const TgdbPolygon& Polygon, bool ClosedLine,
                         TDateTime Date, int32_t StateFlag, float LatLow, float LatHigh, float LongLow,
                         float LongHigh, float Altitude, uint8_t ClassNumber, int32_t UserTag) {
  FState->ReplaceData(DBEntry, PolyArgs(Name, Polygon, ClosedLine, gitCity, Date, StateFlag, LatLow, LatHigh,
                                        LongLow, LongHigh, Altitude, ClassNumber, UserTag));
}

int32_t TGeoDB::AddTown(const TgdbName& Name, TDateTime Date, int32_t StateFlag, TSCoords Location, float Altitude,
                        uint8_t ClassNumber, int32_t UserTag) {
  return FState->AddData(TownArgs(Name, Date, StateFlag, Location, Altitude, ClassNumber, UserTag));
}

void TGeoDB::ReplaceTown(int32_t DBEntry, const TgdbName& Name, TDateTime Date, int32_t StateFlag,
                         TSCoords Location, float Altitude, uint8_t ClassNumber, int32_t UserTag) {
  FState->ReplaceData(DBEntry, TownArgs(Name, Date, StateFlag, Location, Altitude, ClassNumber, UserTag));
}

namespace {

// A BLOB from a file: its name in the database and the meta record with the
// source's path.
struct TFileBlob {
  // A holds pointers to Name and Meta, so the object must stay where it was built: a copy's A
  // would still point into the original. FileName is also held by address and has to outlive it.
  TgdbName Name;
  TMetaInfo Meta;
  TArgs A;
  TFileBlob(const std::string& FileName, const std::string& NameFrom, TDateTime Date, int32_t StateFlag,
            float LatLow, float LatHigh, float LongLow, float LongHigh, float Altitude, uint8_t ClassNumber,
            int32_t UserTag, const TMetaInfo& MInfo, const std::string* FilePath = nullptr)
      : Name(ExtractFileName(NameFrom)), Meta(MInfo) {
    Meta.FilePath = FilePath ? *FilePath : FileName;
    A = Args(Name, gitBLOB, Date, StateFlag, LatLow, LatHigh, LongLow, LongHigh, Altitude, ClassNumber, UserTag);
    A.MInfo = &Meta;
    A.SourceFile = &FileName;
  }
};

// SourceFile is left unset, so OpenSource does nothing, the caller's date stands and WritePayload
// takes Bytes.
TArgs MemoryBlob(const TgdbName& Name, TDateTime Date, int32_t StateFlag, float LatLow, float LatHigh,
                 float LongLow, float LongHigh, float Altitude, uint8_t ClassNumber, int32_t UserTag,
                 const TMetaInfo& MInfo, const void* Bytes, int64_t NBytes) {
  TArgs a = Args(Name, gitBLOB, Date, StateFlag, LatLow, LatHigh, LongLow, LongHigh, Altitude, ClassNumber, UserTag);
  a.MInfo = &MInfo;
  a.Bytes = Bytes;
  a.NBytes = NBytes;
  return a;
}

}  // namespace

int32_t TGeoDB::AddBLOB(const std::string& FileName, TDateTime Date, int32_t StateFlag, float LatLow, float LatHigh,
                        float LongLow, float LongHigh, float Altitude, uint8_t ClassNumber, int32_t UserTag,
                        const TMetaInfo& MInfo) {
  // The one path serves three times: as source, for the name and in the meta record.
  TFileBlob b(FileName, FileName, Date, StateFlag, LatLow, LatHigh, LongLow, LongHigh, Altitude, ClassNumber,
              UserTag, MInfo);
  return FState->AddData(b.A);
}

int32_t TGeoDB::AddBLOB(const std::string& FileName, const std::string& FNameInDB, TDateTime Date,
                        int32_t StateFlag, float LatLow, float LatHigh, float LongLow, float LongHigh,
                        float Altitude, uint8_t ClassNumber, int32_t UserTag, const TMetaInfo& MInfo) {
  // Only the name comes from FNameInDB, cut to its file name part; the meta record still gets
  // FileName.
  TFileBlob b(FileName, FNameInDB, Date, StateFlag, LatLow, LatHigh, LongLow, LongHigh, Altitude, ClassNumber,
              UserTag, MInfo);
  return FState->AddData(b.A);
}

int32_t TGeoDB::AddBLOB(const std::string& FileName, const std::string& FNameInDB, const std::string& OrgFilePath,
                        TDateTime Date, int32_t StateFlag, float LatLow, float LatHigh, float LongLow,
                        float LongHigh, float Altitude, uint8_t ClassNumber, int32_t UserTag,
                        const TMetaInfo& MInfo) {
  // The meta record is written once, with OrgFilePath, so that no kill can
  // leave the entry with the other path.
  TFileBlob b(FileName, FNameInDB, Date, StateFlag, LatLow, LatHigh, LongLow, LongHigh, Altitude, ClassNumber,
              UserTag, MInfo, &OrgFilePath);
  return FState->AddData(b.A);
}

int32_t TGeoDB::AddBLOB(const TgdbName& Name, TDateTime Date, int32_t StateFlag, float LatLow, float LatHigh,
                        float LongLow, float LongHigh, float Altitude, uint8_t ClassNumber, int32_t UserTag,
                        const TMetaInfo& MInfo, const void* PBLOBData, int32_t SizeOfBLOBData) {
  return FState->AddData(MemoryBlob(Name, Date, StateFlag, LatLow, LatHigh, LongLow, LongHigh, Altitude,
                                    ClassNumber, UserTag, MInfo, PBLOBData, SizeOfBLOBData));
}

int32_t TGeoDB::AddBLOB(const TgdbName& Name, TDateTime Date, int32_t StateFlag, float LatLow, float LatHigh,
                        float LongLow, float LongHigh, float Altitude, uint8_t ClassNumber, int32_t UserTag,
                        const TMetaInfo& MInfo, const TMemoryStream& Data) {
  return FState->AddData(MemoryBlob(Name, Date, StateFlag, LatLow, LatHigh, LongLow, LongHigh, Altitude,
                                    ClassNumber, UserTag, MInfo, Data.Memory(), Data.Size()));
}

void TGeoDB::ReplaceBLOB(int32_t DBEntry, const std::string& FileName, TDateTime Date, int32_t StateFlag,
                         float LatLow, float LatHigh, float LongLow, float LongHigh, float Altitude,
                         uint8_t ClassNumber, int32_t UserTag, const TMetaInfo& MInfo) {
  TFileBlob b(FileName, FileName, Date, StateFlag, LatLow, LatHigh, LongLow, LongHigh, Altitude, ClassNumber,
              UserTag, MInfo);
  FState->ReplaceData(DBEntry, b.A);
}

void TGeoDB::ReplaceBLOB(int32_t DBEntry, const TgdbName& Name, TDateTime Date, int32_t StateFlag, float LatLow,
                         float LatHigh, float LongLow, float LongHigh, float Altitude, uint8_t ClassNumber,
                         int32_t UserTag, const TMetaInfo& MInfo, const void* PBLOBData, int32_t SizeOfBLOBData) {
  FState->ReplaceData(DBEntry, MemoryBlob(Name, Date, StateFlag, LatLow, LatHigh, LongLow, LongHigh, Altitude,
                                          ClassNumber, UserTag, MInfo, PBLOBData, SizeOfBLOBData));
}

void TGeoDB::ReplaceBLOB(int32_t DBEntry, const TgdbName& Name, TDateTime Date, int32_t StateFlag, float LatLow,
                         float LatHigh, float LongLow, float LongHigh, float Altitude, uint8_t ClassNumber,
                         int32_t UserTag, const TMetaInfo& MInfo, const TMemoryStream& Data) {
  FState->ReplaceData(DBEntry, MemoryBlob(Name, Date, StateFlag, LatLow, LatHigh, LongLow, LongHigh, Altitude,
                                          ClassNumber, UserTag, MInfo, Data.Memory(), Data.Size()));
}

void TGeoDB::DeleteData(int32_t DbEntry) { FState->DeleteData(DbEntry); }

// ---- reading payloads ----------------------------------------------------------

bool TGeoDB::RetrievePolygon(int32_t DBEntry, TgdbPolygon& Polygon) {
  TGeoDBState& s = *FState;
  if (!s.IsOpen()) return false;
  s.Report(0);
  const int32_t e = std::max(1, DBEntry);
  bool ok = false;
  if (e <= s.N()) {
    const TgdbData d = detail::DecodeRecord(s.Sum[static_cast<size_t>(e - 1)].data());
    if (detail::IsPointList(d.ItemKind) && d.BlobOffset >= 0) {
      const int64_t n = d.NumPoints;
      // Checked before the buffer is sized, so a damaged NumPoints raises an error instead of
      // asking for a huge allocation.
      s.CheckPayload(d.BlobOffset, 8 * n);
      detail::TBuffer<uint8_t> raw(static_cast<size_t>(8 * n));
      detail::ReadAt(s.FdData, raw.data(), raw.size(), d.BlobOffset);
      TgdbPolygon poly(static_cast<size_t>(n));
      for (size_t j = 0; j < poly.size(); ++j)
        poly[j] = {detail::LoadF32(raw.data() + 8 * j), detail::LoadF32(raw.data() + 8 * j + 4)};
      // Only a complete read changes the caller's polygon.
      Polygon.swap(poly);
      if (OnPercentDone && s.PercDoneEnabled) {
        // Keeps the reports to at most 100: 250 points give step 3 and 83 reports.
        const int64_t step = n / 100 + 1;
        for (int64_t k = step; k <= n; k += step) s.Report(detail::Percent(static_cast<double>(k), static_cast<double>(n)));
      }
      ok = true;
    }
  }
  s.Report(100);
  return ok;
}

namespace {
// The entry's record when it is a BLOB within 1..N (below 1 reads entry 1).
bool BlobEntry(const TGeoDBState& s, int32_t Entry, TgdbData& d) {
  // d is filled even when the entry turns out not to be a BLOB. The methods that must refuse
  // entries below 1, GetMetaInfo and UpdateMetaInfo, test for it before coming here.
  const int32_t e = std::max(1, Entry);
  if (e > s.N()) return false;
  d = detail::DecodeRecord(s.Sum[static_cast<size_t>(e - 1)].data());
  return d.ItemKind == gitBLOB;
}

// Does no range check of its own; callers run CheckBlob or CheckPayload before.
TMetaInfo ReadMeta(TGeoDBState& s, const TgdbData& d) {
  uint8_t meta[detail::kMetaSize];
  detail::ReadAt(s.FdData, meta, detail::kMetaSize, d.BlobOffset);
  return detail::DecodeMeta(meta);
}
}  // namespace

bool TGeoDB::RetrieveBLOB(int32_t DBEntry, const std::string& Filepath, TMetaInfo& MetaInfo) {
  TGeoDBState& s = *FState;
  TgdbData d;
  if (!s.IsOpen() || !BlobEntry(s, DBEntry, d)) return false;
  s.Report(0);
  std::string target = Filepath;
  // An empty path or one ending in a separator takes its file name from the item: out/ is
  // completed, out/a.bin is used as it stands.
  if (target.empty() || target.back() == '\\' || target.back() == '/') target += ReduceStringToFN83CompliantChars(d.Name);
  if (target.empty() || target.back() == '\\' || target.back() == '/') s.Fail("RetrieveBLOB: invalid filename.");
  s.CheckBlob(d);
  // Read before the target is opened, because O_TRUNC empties an existing file: an unreadable meta
  // record leaves it alone.
  const TMetaInfo meta = ReadMeta(s, d);
  int fd = ::open(NativePath(target).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) detail::RaiseErrno(errno);
  try {
    int64_t at = 0;
    s.CopyBlob(d, [&](const uint8_t* p, int32_t m) {
      detail::WriteAt(fd, p, static_cast<size_t>(m), at);
      at += m;
    });
  } catch (...) {
    detail::CloseFd(fd);
    throw;
  }
  detail::CloseFd(fd);
  // Set last, so a failed copy leaves the caller's MetaInfo unchanged.
  MetaInfo = meta;
  s.Report(100);
  return true;
}

bool TGeoDB::RetrieveBLOB(int32_t DBEntry, TMetaInfo& MetaInfo, void* PBLOBData, int32_t SizeOfBLOBData) {
  TGeoDBState& s = *FState;
  if (!s.IsOpen()) return false;
  s.Report(0);
  TgdbData d;
  bool ok = false;
  if (BlobEntry(s, DBEntry, d)) {
    // An empty BLOB needs no buffer, so a null pointer is refused only when there are bytes to
    // store.
    if (d.Size > SizeOfBLOBData || (d.Size > 0 && !PBLOBData))
      s.Fail("RetrieveBLOB: BLOB to be retrieved is larger than SizeOfBlobData.");
    s.CheckBlob(d);
    MetaInfo = ReadMeta(s, d);
    auto* out = static_cast<uint8_t*>(PBLOBData);
    s.CopyBlob(d, [&](const uint8_t* p, int32_t m) {
      std::memcpy(out, p, static_cast<size_t>(m));
      out += m;
    });
    ok = true;
  }
  s.Report(100);
  return ok;
}

bool TGeoDB::RetrieveBLOB(int32_t DBEntry, TMetaInfo& MetaInfo, TMemoryStream& BlobStream) {
  TGeoDBState& s = *FState;
  if (!s.IsOpen()) return false;
  s.Report(0);
  TgdbData d;
  bool ok = false;
  if (BlobEntry(s, DBEntry, d)) {
    s.CheckBlob(d);
    MetaInfo = ReadMeta(s, d);
    // The stream takes the BLOB's size and is filled from its start, in place of what it held.
    BlobStream.SetSize(d.Size);
    BlobStream.SetPosition(0);
    s.CopyBlob(d, [&](const uint8_t* p, int32_t m) { BlobStream.WriteBuffer(p, m); });
    ok = true;
  }
  s.Report(100);
  return ok;
}

bool TGeoDB::GetMetaInfo(int32_t DBEntry, TMetaInfo& MetaInfo) {
  TGeoDBState& s = *FState;
  TgdbData d;
  if (!s.IsOpen() || DBEntry < 1 || !BlobEntry(s, DBEntry, d)) return false;
  // Only the meta record has to lie within the file, so it can be read even where the BLOB behind
  // it is cut short.
  s.CheckPayload(d.BlobOffset, detail::kMetaSize);
  MetaInfo = ReadMeta(s, d);
  return true;
}

bool TGeoDB::UpdateMetaInfo(int32_t DBEntry, const TMetaInfo& MetaInfo) {
  TGeoDBState& s = *FState;
  TgdbData d;
  if (!s.IsOpen() || DBEntry < 1 || !BlobEntry(s, DBEntry, d)) return false;
  s.CheckPayload(d.BlobOffset, detail::kMetaSize);
  uint8_t meta[detail::kMetaSize] = {};
  detail::EncodeMeta(MetaInfo, meta);
  detail::TChange change(s);
  // Overwritten in place, which works because each meta record has the same size; summary and
  // indices hold nothing of it and stay as they are.
  detail::WriteAt(s.FdData, meta, detail::kMetaSize, d.BlobOffset);
  change.Done();
  return true;
}

void TGeoDB::UpdateBasicData(int32_t DbEntry, const TgdbData& GdbData) {
  TGeoDBState& s = *FState;
  if (!s.IsOpen() || DbEntry < 1 || DbEntry > s.N()) return;
  const auto rec = static_cast<size_t>(DbEntry - 1);
  const detail::TRawRec old = s.Sum[rec];
  // Starting from the stored record keeps what GdbData may not change: identifier, kind and where
  // the payload lies.
  TgdbData d = detail::DecodeRecord(old.data());
  d.Name = GdbData.Name;
  d.Altitude = GdbData.Altitude;
  d.ClassFlag = GdbData.ClassFlag;
  d.Tag = GdbData.Tag;
  d.Date = GdbData.Date;
  d.StateFlag = GdbData.StateFlag;
  // A point list's box follows from its points, so the one in GdbData is passed over.
  if (!detail::IsPointList(d.ItemKind)) {
    d.LatLow = GdbData.LatLow;
    d.LongLow = GdbData.LongLow;
    // A town's high corner copies its low one: LatLow 50 with LatHigh 60 gives 50 for both.
    d.LatHigh = d.ItemKind == gitTown ? GdbData.LatLow : GdbData.LatHigh;
    d.LongHigh = d.ItemKind == gitTown ? GdbData.LongLow : GdbData.LongHigh;
  }
  detail::TRawRec raw;
  detail::EncodeRecord(d, raw.data());
  // Bytes the record had but the decoded form does not carry (an unknown
  // kind, padding) stay as they were.
  raw[detail::ofsItemKind] = old[detail::ofsItemKind];
  s.LoadIndices();
  detail::TChange change(s);
  // The same order as in ReplaceData: file first, old slots out by the old bytes, then Sum, then
  // the new slots from Sum.
  detail::WriteAt(s.FdSum, raw.data(), detail::kSumRecSize, static_cast<int64_t>(rec) * detail::kSumRecSize);
  s.RemoveIndexEntries(static_cast<int32_t>(rec), old.data());
  s.Sum.Set(rec, raw);
  s.NamesChanged(rec, old.data());
  s.InsertIntoIndex(static_cast<int32_t>(rec));
  if (!s.LazyWrite) s.SaveIndexes();
  change.Done();
}

int32_t TGeoDB::SearchData(const TgdbName& Name, TgdbItem ItemType, int32_t StartSearchAt, uint8_t ClassNumber) {
  TGeoDBState& s = *FState;
  // Entries count from 1 and Sum from 0; a start below 1 means the first entry.
  const auto start = static_cast<size_t>(std::max(1, StartSearchAt) - 1);
  if (start >= s.Sum.size()) return 0;
  // The name is cut to kNameCap bytes, the cap NameHash puts on stored names too, so both sides
  // are compared at the same length. The filter reads kind and class from the raw bytes without
  // decoding the record.
  const int64_t r = s.FindName(Utf8Head(Name, detail::kNameCap), start, [&](const uint8_t* p) {
    return detail::RecordKind(p) == ItemType && p[detail::ofsClassFlag] == ClassNumber;
  });
  return static_cast<int32_t>(r + 1);
}

int32_t TGeoDB::SearchData(const TgdbName& Name) {
  TGeoDBState& s = *FState;
  if (s.Sum.empty()) return 0;
  return static_cast<int32_t>(s.FindName(Utf8Head(Name, detail::kNameCap), 0, [](const uint8_t*) { return true; }) + 1);
}

}  // namespace qel
