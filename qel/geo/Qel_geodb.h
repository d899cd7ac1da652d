// The geographic database: named items (borders, towns, cities, lakes,
// rivers, roads, routes, binary large objects) with a bounding box, a date,
// application-defined class, tag and state, and a payload of points or bytes,
// kept in a set of seven binary files sharing one base name B:
//
//   B.qelgds   summary file, one 120-byte record per entry (entry k = record k-1)
//   B.qelgdd   data file: a 260-byte header, then the payloads in the order
//              they were written (point lists of 8 bytes a point; BLOBs as a
//              1024-byte meta record followed by their bytes)
//   B.qelgi0   item-ID index, B.qelgi1..4 the LatLow, LatHigh, LongLow and
//              LongHigh indices: 8-byte records (key, 0-based record number)
//              sorted ascending by key
//
// Beside them, two files of this library's own, which other readers of the
// format may ignore and delete:
//
//   B.qelgcl   the mark of a clean close (below)
//   B.qelgnm   the index of names as of that close: 8-byte records (hash of
//              the name with ASCII letters folded, record number) sorted by
//              the hash
//
// All numbers are little-endian on every host; texts are short strings (a
// length byte, then the characters, bytes stored as given).  Payloads of
// replaced and deleted items stay in the data file until GarbageCollection.
// TGeoDB keeps the summary records and the five indices in memory (read as
// they are needed after a clean close, see below); searches are binary
// searches over the indices, and searches by name use an index of names.
//
// Crashes and full disks: every operation writes the payload first, then the
// summary record, then the indices, so an operation cut short (the process
// killed or crashed, the disk full) loses at most itself.  Opening checks
// every index against the summary (length, order, each record number once,
// each key equal to its record's) and rebuilds in memory any that
// disagrees; the files are rewritten by the next change, by RecalcIndexes or
// when deferred writing ends.  Opening also takes the highest item
// identifier as at least the largest in the summary and ignores a last
// summary record that repeats an earlier one byte for byte (what a delete
// cut short between its two writes leaves).  Opening changes no file that is
// there, except to finish or undo a GarbageCollection or a creation cut
// short (renaming or removing B.qelgdd~ and B.qelgds~); it creates the files
// that are missing: the data file with its header (written as B.qelgdd~,
// synced and renamed), an empty summary and empty index files.  Every add
// writes the header (the highest identifier) before its record, also with
// LazyWrite, so the summary and data files on disk always form a database
// any reader of the format opens with the right identifiers; only the index
// files lag.  A new data file gets its header before it takes its name, so a
// kill after any change to the files leaves a set that opens.
//
// System crashes and power losses: what the system had not yet written to
// the disk is lost, in part and in any order.  Changes are not synced one by
// one (an add costs one write call), so the operations of the last moments
// before the crash may be gone, whole or in part (an entry may keep its
// record and lose its payload, which then reads as refused with code 100 or,
// on file systems that do not order data before sizes, as zeros); the open
// that follows finds no mark of a clean close and checks and rebuilds as
// above.  What that relies on is synced, so that the order holds across a
// system crash too: a new data file (of a new database, and with its summary
// of a GarbageCollection) is on disk before it takes its name; every file is
// on disk before the mark of a clean close is put in place, so closing a
// changed database waits until its writes have reached the disk; and the
// removal of the mark by the first change of a session is on disk (the
// folder synced) before that change writes.  The renames are not synced: one
// lost to a crash loses the new database, the GarbageCollection or the mark,
// and the next open sees that.  Changes to the folder (creating, renaming,
// removing files) are taken to reach the disk in the order they were made,
// as journaling file systems keep them.
//
// The mark of a clean close: closing (DBName := "", opening another
// database, destruction) writes B.qelgcl when the files are consistent (the
// index files those of the summary, the header's HighestID not below any
// identifier in use, the summary whole, no change failed in the session).
// It records the device, inode, size, modification and status-change time
// of each of the seven files (and of B.qelgnm when written with it), and it
// is put in place, by a rename, only once its own status-change time is
// later than all of theirs (closing may wait for the next tick of the
// system's clock, a few milliseconds).  The first change of a session
// removes it before anything else is written (where it can be neither
// removed nor emptied, the change raises EInOutError and writes nothing).  An open that finds a mark
// whose values all still hold trusts the files without reading them: it
// reads the header, searches the indices on file until a few searches have
// read 64 records of one (or a change needs it whole) and reads summary
// records in pieces of 1024 as they are used.  Any other open checks
// everything as said above.  What the mark guarantees: no write to any of
// the files after the close goes unseen, whoever makes it (another program,
// an older build that knows nothing of the mark, a copy put back), since
// every write sets the status-change time, which no program can set back,
// and the mark is only valid for times earlier than its own.  It cannot see
// a file changed while the system's clock was set back to the very tick of
// the close.  Files changed so are still read safely: a record number in an
// index file (or in B.qelgnm) at or beyond the summary's count is never
// used; the first one read, by a search on file or loading an index whole,
// makes the database check everything as an open without the mark does
// (rebuilding in memory, writing nothing).  Other such changes (keys,
// identifiers, the header) go unseen.
//
// Files: the summary and data files stay open while a database is open, and
// the first header written maps the data file's header (shared), so that
// adds cost no extra system call; after a clean open the index files stay
// open for reading until loaded; they are opened for each write.  A file that exists but cannot be
// opened fails the open (nothing is created over it); a data file missing
// beside an existing summary file fails it too.
//
// Units: positions in degrees (latitude positive north, longitude positive
// east) as 32-bit floats; altitudes in metres; dates as TDateTime.
//
// Failures: adding without an open database returns -1; operations on an
// entry number outside 1..NumEntries do nothing or return false (below 1 the
// retrieval routines read entry 1).  File failures raise EInOutError with the
// classic run-time code (2 not found, 5 access denied, 100 read beyond the
// end, 101 write error); a payload that does not lie within the data file
// raises code 100 before anything is read or written.  EQELGeoDBError
// carries the component messages listed with the methods.
//
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: one owner at a time; two components on the same files see each
// other's changes only after reopening, and another program must not
// shorten the data file while a component that has written to it has it
// open (its mapped header would then end the process).  A thread's deferred
// cancellation may act at any file call of a routine: the change is then on
// file whole or not at all (as after an error: the session counts as
// failed, and the next open checks everything), the component shows what
// its files hold and takes the next call; closing, the destructor and the
// mark of a clean close hold it off until they are done.
//
// Speed (10^6 towns, bench_geodb): an add costs about one write call; a
// search by name, once the index of names is in memory, a few hundred
// nanoseconds; an open after a clean close and its first search (also the
// first search by name when B.qelgnm was kept) a fraction of a
// millisecond; an open that checks reads every file whole.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qel/core/Qel_qelbase.h"
#include "qel/platform/Classes.h"
#include "qel/platform/Streams.h"
#include "qel/platform/SysUtils.h"

namespace qel {

QEL_DECLARE_EXCEPTION(EQELGeoDBError, EQELError);

enum TgdbItem : uint8_t {
  gitBorder,
  gitTown,
  gitCity,
  gitLake,
  gitRiver,
  gitRoad,
  gitRoute,
  gitBLOB,
  gitUndefined
};
inline constexpr std::array<std::string_view, 9> GDB_ITEMNAMES = {
    "Border", "Town", "City", "Lake", "River", "Road", "Route", "BLOB", "Undefined"};

// Item names hold at most 59 bytes (cut without splitting a UTF-8 character).
using TgdbName = std::string;

struct TSCoords {
  float Latit = 0;
  float Longit = 0;
};
using TgdbPolygon = std::vector<TSCoords>;

// For applications; no file holds it.
struct TPositionData {
  double Latit = 0;
  double Longit = 0;
  double Height = 0;
};

// One summary record.  An ItemKind read from a file beyond gitUndefined reads
// as gitUndefined.
struct TgdbData {
  int32_t ItemId = 0;
  TgdbName Name;
  float Altitude = 0;
  uint8_t ClassFlag = 0;
  int32_t Tag = 0;
  int32_t BlobOffset = -1;  // byte offset of the payload in the data file; -1 none
  TDateTime Date = 0;
  int32_t StateFlag = 0;
  float LatLow = 0;
  float LatHigh = 0;
  float LongLow = 0;
  float LongHigh = 0;
  TgdbItem ItemKind = gitUndefined;
  union {
    int32_t NumPoints = 0;  // point-list kinds
    int32_t Size;           // gitBLOB: bytes after the meta record
  };
  bool Closed = false;
};

// The data file's header.
struct TgdbSystemData {
  int32_t HighestID = 0;  // last identifier handed out
  int32_t DBVersion = 4;
  std::string Description;  // at most 63 bytes in the file, 60 written
  int32_t Revision = 0;
  std::array<uint8_t, 184> Reserved{};
};

enum TMetaItem : uint8_t { miKwd, miCaption, miFilePath, miDescriptor, miComment };

// The meta record of a BLOB; texts of at most 255, 127, 127, 255, 255 bytes.
struct TMetaInfo {
  std::string Keywords;
  std::string Caption;
  std::string FilePath;
  std::string Descriptor;
  std::string Comment;
};

// Index slots (plain records: `TIxLLRec r{}` is a zeroed one).
struct TIxItemIDRec {
  int32_t ItemID;
  int32_t index;
};
struct TIxLLRec {
  float LLValue;
  int32_t index;
};
using TIxItemIDRecArray = std::vector<TIxItemIDRec>;
using TIxLLRecArray = std::vector<TIxLLRec>;

// ---- free routines ------------------------------------------------------------

// LatLow and LongLow of the record.
TSCoords ExtractLocation(const TgdbData& Data);
void ClearMetaInfo(TMetaInfo& MetaInfo);
// Name empty, BlobOffset -1, ItemKind gitUndefined, Date the current time,
// all other fields 0 or false; NumPoints is left as it is.
void ClearGdbData(TgdbData& Data);
// DegreeToStr of |Latitude| (clamped to -90..90; NaN counts as -90) and " N"
// for values >= 0, " S" otherwise.
std::string GeoLatitude(double Latitude, TDegreeFormat Format, int32_t Decimals);
// Likewise with -180..180 and " E" / " W".
std::string GeoLongitude(double Longitude, TDegreeFormat Format, int32_t Decimals);
// The header of the database that FileName names (any of its seven files, or
// its base name with or without an extension).  EInOutError when the data
// file cannot be read or is shorter than 260 bytes.
TgdbSystemData ReadSystemInformation(const std::string& FileName);

// ---- the component ------------------------------------------------------------

namespace detail {
struct TGeoDBState;
}

class TGeoDB : public TComponent {
 public:
  explicit TGeoDB(TComponent* AOwner);
  // Writes deferred index changes (errors are swallowed here; turn LazyWrite
  // off first to see them).
  ~TGeoDB() override;

  // The open database's base name (path kept); "" while none is open.
  // Setting a non-empty name first writes the deferred changes of the open
  // database, then opens the new one (text after the last dot of the file
  // name removed), creating the files that are missing; when it fails the
  // previous database stays open.  Setting "" closes (writing deferred
  // changes, turning LazyWrite off).
  std::string DBName() const;
  void SetDBName(const std::string& Value);
  int32_t NumEntries() const;
  // Defer writing the index files; turning it off writes them.
  bool LazyWrite() const;
  void SetLazyWrite(bool Value);
  TOnPercentDoneEvent OnPercentDone;
  bool OnPercDoneEnabled() const;
  void SetOnPercDoneEnabled(bool Value);
  // Header fields; the setters do nothing while no database is open, cut the
  // description to 60 bytes and write the header at once (EQELGeoDBError
  // "Component "<Name>": SetDescription: cannot open database." or
  // "...: SetRevision: cannot open database." when that fails).
  std::string Description() const;
  void SetDescription(const std::string& Value);
  int32_t Revision() const;
  void SetRevision(int32_t Value);
  int32_t DBVersion() const;

  // Entry ix (clamped to 1..NumEntries); a cleared record dated 0 while there
  // are no entries.
  TgdbData Data(int32_t ix) const;
  // The ix-th slot (clamped) of an index with its record number raised to the
  // 1-based entry number; {0, 0} while there are no entries.
  TIxItemIDRec IxItemID(int32_t ix) const;
  TIxLLRec IxLatLow(int32_t ix) const;
  TIxLLRec IxLatHigh(int32_t ix) const;
  TIxLLRec IxLongLow(int32_t ix) const;
  TIxLLRec IxLongHigh(int32_t ix) const;

  // ---- adding: the new entry number, -1 without an open database ----
  // Point lists: the box arguments are ignored and the box is taken from the
  // points (an empty list gets 90, -90, 180, -180).  EQELGeoDBError
  // "Component "<Name>": AddData: cannot open database." when the data file
  // cannot be written; "Component "<Name>": AddData: no item identifier
  // left." once 2147483647 has been handed out (nothing is written then).
  // Identifiers start at 1; a negative HighestID in a header counts as 0.
  int32_t AddBorder(const TgdbName& Name, const TgdbPolygon& Polygon, bool ClosedLine, TDateTime Date,
                    int32_t StateFlag, float LatLow, float LatHigh, float LongLow, float LongHigh,
                    float Altitude, uint8_t ClassNumber, int32_t UserTag);
  int32_t AddCity(const TgdbName& Name, const TgdbPolygon& Polygon, bool ClosedLine, TDateTime Date,
                  int32_t StateFlag, float LatLow, float LatHigh, float LongLow, float LongHigh,
                  float Altitude, uint8_t ClassNumber, int32_t UserTag);
  int32_t AddLake(const TgdbName& Name, const TgdbPolygon& Polygon, TDateTime Date, int32_t StateFlag,
                  float LatLow, float LatHigh, float LongLow, float LongHigh, float Altitude,
                  uint8_t ClassNumber, int32_t UserTag);
  int32_t AddRiver(const TgdbName& Name, const TgdbPolygon& Polygon, TDateTime Date, int32_t StateFlag,
                   float LatLow, float LatHigh, float LongLow, float LongHigh, float Altitude,
                   uint8_t ClassNumber, int32_t UserTag);
  int32_t AddRoad(const TgdbName& Name, const TgdbPolygon& Polygon, TDateTime Date, int32_t StateFlag,
                  float LatLow, float LatHigh, float LongLow, float LongHigh, float Altitude,
                  uint8_t ClassNumber, int32_t UserTag);
  int32_t AddRoute(const TgdbName& Name, const TgdbPolygon& Polygon, TDateTime Date, int32_t StateFlag,
                   float LatLow, float LatHigh, float LongLow, float LongHigh, float Altitude,
                   uint8_t ClassNumber, int32_t UserTag);
  int32_t AddTown(const TgdbName& Name, TDateTime Date, int32_t StateFlag, TSCoords Location, float Altitude,
                  uint8_t ClassNumber, int32_t UserTag);
  // BLOBs from a file: the name is the file-name part of FileName (or of
  // FNameInDB); FilePath of the meta record := FileName (cut to 127 bytes),
  // or OrgFilePath in the third form.  Size and Date are those of the file
  // copied (its modification time, UTC).  The source is opened before
  // anything is written: EInOutError when it cannot be, EQELGeoDBError
  // "Component "<Name>": AddData: file larger than 2147483647 bytes." when it
  // is too large.
  int32_t AddBLOB(const std::string& FileName, TDateTime Date, int32_t StateFlag, float LatLow, float LatHigh,
                  float LongLow, float LongHigh, float Altitude, uint8_t ClassNumber, int32_t UserTag,
                  const TMetaInfo& MInfo);
  int32_t AddBLOB(const std::string& FileName, const std::string& FNameInDB, TDateTime Date, int32_t StateFlag,
                  float LatLow, float LatHigh, float LongLow, float LongHigh, float Altitude,
                  uint8_t ClassNumber, int32_t UserTag, const TMetaInfo& MInfo);
  int32_t AddBLOB(const std::string& FileName, const std::string& FNameInDB, const std::string& OrgFilePath,
                  TDateTime Date, int32_t StateFlag, float LatLow, float LatHigh, float LongLow,
                  float LongHigh, float Altitude, uint8_t ClassNumber, int32_t UserTag,
                  const TMetaInfo& MInfo);
  // BLOBs from memory: SizeOfBLOBData bytes at PBLOBData (a negative size or
  // a null pointer counts as no bytes), or the whole stream.
  int32_t AddBLOB(const TgdbName& Name, TDateTime Date, int32_t StateFlag, float LatLow, float LatHigh,
                  float LongLow, float LongHigh, float Altitude, uint8_t ClassNumber, int32_t UserTag,
                  const TMetaInfo& MInfo, const void* PBLOBData, int32_t SizeOfBLOBData);
  int32_t AddBLOB(const TgdbName& Name, TDateTime Date, int32_t StateFlag, float LatLow, float LatHigh,
                  float LongLow, float LongHigh, float Altitude, uint8_t ClassNumber, int32_t UserTag,
                  const TMetaInfo& MInfo, const TMemoryStream& Data);

  // ---- replacing: entry DBEntry keeps its ItemId and gets a new payload ----
  void ReplaceBorder(int32_t DBEntry, const TgdbName& Name, const TgdbPolygon& Polygon, bool ClosedLine,
                     TDateTime Date, int32_t StateFlag, float LatLow, float LatHigh, float LongLow,
                     float LongHigh, float Altitude, uint8_t ClassNumber, int32_t UserTag);
  void ReplaceCity(int32_t DBEntry, const TgdbName& Name, const TgdbPolygon& Polygon, bool ClosedLine,
                   TDateTime Date, int32_t StateFlag, float LatLow, float LatHigh, float LongLow,
                   float LongHigh, float Altitude, uint8_t ClassNumber, int32_t UserTag);
  void ReplaceLake(int32_t DBEntry, const TgdbName& Name, const TgdbPolygon& Polygon, TDateTime Date,
                   int32_t StateFlag, float LatLow, float LatHigh, float LongLow, float LongHigh,
                   float Altitude, uint8_t ClassNumber, int32_t UserTag);
  void ReplaceRiver(int32_t DBEntry, const TgdbName& Name, const TgdbPolygon& Polygon, TDateTime Date,
                    int32_t StateFlag, float LatLow, float LatHigh, float LongLow, float LongHigh,
                    float Altitude, uint8_t ClassNumber, int32_t UserTag);
  void ReplaceRoad(int32_t DBEntry, const TgdbName& Name, const TgdbPolygon& Polygon, TDateTime Date,
                   int32_t StateFlag, float LatLow, float LatHigh, float LongLow, float LongHigh,
                   float Altitude, uint8_t ClassNumber, int32_t UserTag);
  void ReplaceRoute(int32_t DBEntry, const TgdbName& Name, const TgdbPolygon& Polygon, TDateTime Date,
                    int32_t StateFlag, float LatLow, float LatHigh, float LongLow, float LongHigh,
                    float Altitude, uint8_t ClassNumber, int32_t UserTag);
  void ReplaceTown(int32_t DBEntry, const TgdbName& Name, TDateTime Date, int32_t StateFlag,
                   TSCoords Location, float Altitude, uint8_t ClassNumber, int32_t UserTag);
  void ReplaceBLOB(int32_t DBEntry, const std::string& FileName, TDateTime Date, int32_t StateFlag,
                   float LatLow, float LatHigh, float LongLow, float LongHigh, float Altitude,
                   uint8_t ClassNumber, int32_t UserTag, const TMetaInfo& MInfo);
  void ReplaceBLOB(int32_t DBEntry, const TgdbName& Name, TDateTime Date, int32_t StateFlag, float LatLow,
                   float LatHigh, float LongLow, float LongHigh, float Altitude, uint8_t ClassNumber,
                   int32_t UserTag, const TMetaInfo& MInfo, const void* PBLOBData, int32_t SizeOfBLOBData);
  void ReplaceBLOB(int32_t DBEntry, const TgdbName& Name, TDateTime Date, int32_t StateFlag, float LatLow,
                   float LatHigh, float LongLow, float LongHigh, float Altitude, uint8_t ClassNumber,
                   int32_t UserTag, const TMetaInfo& MInfo, const TMemoryStream& Data);

  // Entry DbEntry goes; the last entry takes its number.  The payload stays
  // in the data file.
  void DeleteData(int32_t DbEntry);

  // ---- reading payloads ----
  bool RetrievePolygon(int32_t DBEntry, TgdbPolygon& Polygon);
  // Into the file Filepath; a path that is empty or ends in '\' or '/' gets
  // the entry's name (reduced to file-name characters) appended.
  // EQELGeoDBError "Component "<Name>": RetrieveBLOB: invalid filename." when
  // no name results.
  bool RetrieveBLOB(int32_t DBEntry, const std::string& Filepath, TMetaInfo& MetaInfo);
  // EQELGeoDBError "Component "<Name>": RetrieveBLOB: BLOB to be retrieved is
  // larger than SizeOfBlobData." when it does not fit.
  bool RetrieveBLOB(int32_t DBEntry, TMetaInfo& MetaInfo, void* PBLOBData, int32_t SizeOfBLOBData);
  // The stream is resized and filled only for a BLOB entry.
  bool RetrieveBLOB(int32_t DBEntry, TMetaInfo& MetaInfo, TMemoryStream& BlobStream);
  // The meta record of a BLOB entry; false for other entries.
  bool GetMetaInfo(int32_t DBEntry, TMetaInfo& MetaInfo);
  // Rewrites the meta record of a BLOB entry in place; false for other
  // entries.
  bool UpdateMetaInfo(int32_t DBEntry, const TMetaInfo& MetaInfo);
  // Rewrites the fields an application owns: Name, Altitude, ClassFlag, Tag,
  // Date, StateFlag, and the box of kinds without points (a town's box is
  // its LatLow / LongLow).  ItemId, ItemKind, BlobOffset, NumPoints / Size
  // and Closed stay.  Nothing for an entry outside 1..NumEntries.
  void UpdateBasicData(int32_t DbEntry, const TgdbData& GdbData);

  // ---- searches ----
  // 1-based position in an index of a value equal to the one sought or of the
  // first larger one; NumEntries + 1 when all are smaller, 1 when empty.
  int32_t GetClosestItemIDIx(int32_t ItemID);
  int32_t GetClosestLatLowIx(double Latit);
  int32_t GetClosestLatHighIx(double Latit);
  int32_t GetClosestLongLowIx(double Longit);
  int32_t GetClosestLongHighIx(double Longit);
  // Entry number of the item, 0 when absent.
  int32_t SearchForItemID(int32_t ItemID);
  // The first entry from StartSearchAt on (below 1 counts as 1) whose name
  // equals Name (ASCII case ignored; Name cut to 59 bytes as stored), of kind
  // ItemType and class ClassNumber; 0 when there is none.  The first search
  // by name reads every summary record to build an index of the names in
  // memory (a hash of each folded name, 8 bytes an entry and 16 a bucket);
  // from then on a search looks at the entries of its name's bucket only,
  // and adds, replaces and deletes keep the index in step.
  int32_t SearchData(const TgdbName& Name, TgdbItem ItemType, int32_t StartSearchAt, uint8_t ClassNumber);
  // The first entry of that name, of any kind and class; 0 when none.
  int32_t SearchData(const TgdbName& Name);

  // ---- maintenance ----
  // Sorts the five indices anew from the summary records and writes them
  // (unless LazyWrite); reports progress.
  void RecalcIndexes();
  // Copies the payloads that entries refer to into a new data file, in entry
  // order, and points the entries at them; the old payloads of replaced and
  // deleted items are gone afterwards.  Written beside the database as
  // B.qelgdd~ and B.qelgds~ and then renamed over the files; a run cut short
  // is finished or undone when the database is next opened.
  void GarbageCollection();
  // A text file (CR LF) listing the header, every entry and the five indices.
  void ExportDataDebug(const std::string& FName);

 private:
  friend struct detail::TGeoDBState;
  std::unique_ptr<detail::TGeoDBState> FState;
};

}  // namespace qel
