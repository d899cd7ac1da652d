/*
 * Drives TGeoDB against real files in a temporary folder and checks both its answers and the bytes
 * it leaves behind. The fixture opens a database named world; the tests add, replace or delete
 * entries, close it with an empty name, alter the files directly and open it again. Comparing a
 * Snapshot taken before and after shows that a failed or reading call wrote nothing, and comparing
 * a Listing shows that the content survived. The later tests look into the state behind the
 * component to see whether an open relied on the mark of a clean close or checked everything.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "qel/geo/Qel_geodb.h"
#include "qel/geo/detail/GeoDBFiles.h"
#include "qel/geo/tests/GeoDBTestSupport.h"
#include "qel/numerics/Qel_math1.h"

using namespace qel;
using namespace geodbtest;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The folder is declared before the component, so the component is destroyed first and can still
// write its files when it closes. Each test gets a new folder and a component without an open
// database.
struct GeoDB : ::testing::Test {
  TTempDir dir;
  std::unique_ptr<TGeoDB> db = std::make_unique<TGeoDB>(nullptr);
  std::vector<int32_t> reports;

  std::string Base() const { return dir.Path("world"); }
  std::string File(const char* ext) const { return Base() + ext; }
  void Open() { db->SetDBName(Base()); }
  // Closing writes what was deferred. The new component then starts with nothing in memory, so
  // what the test sees next comes from the files; a progress handler set earlier is gone with the
  // old component.
  void Reopen() {
    db->SetDBName("");
    db = std::make_unique<TGeoDB>(nullptr);
    Open();
  }
  void Record() {
    db->OnPercentDone = [this](TObject*, int32_t p) { reports.push_back(p); };
  }
  int32_t Town(const std::string& name, float lat, float lon) {
    return db->AddTown(name, 45000.5, 0, TSCoords{lat, lon}, 100, 1, 0);
  }
  int32_t River(const std::string& name, const TgdbPolygon& p) {
    return db->AddRiver(name, p, 45000, 0, 0, 0, 0, 0, 0, 2, 0);
  }
  int32_t Blob(const std::string& name, const std::string& bytes) {
    TMetaInfo m;
    m.Caption = "caption of " + name;
    return db->AddBLOB(name, 45000, 0, 1, 2, 3, 4, 0, 3, 0, m, bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  // Overwrites bytes of a file in place.
  void Patch(const char* ext, int64_t at, const std::string& bytes) {
    // Reads the file, changes the bytes and writes it back. The length stays the same only while
    // the range lies inside the file; a position past the end throws.
    std::string f = dir.Read(std::string("world") + ext);
    f.replace(static_cast<size_t>(at), bytes.size(), bytes);
    dir.Make(std::string("world") + ext, f);
  }
};

// The byte order of numbers on file, whatever the host uses: 3 becomes the bytes 3, 0, 0, 0.
std::string LE32(int32_t v) {
  std::string s(4, '\0');
  detail::StoreI32(reinterpret_cast<uint8_t*>(s.data()), v);
  return s;
}

// Three points, 24 bytes on file. They enclose 47.5 to 48.2 north and 16.4 to 19.0 east.
const TgdbPolygon kRiver = {{48.2f, 16.4f}, {47.9f, 17.1f}, {47.5f, 19.0f}};

}  // namespace

// ---- files as laid out ------------------------------------------------------------

TEST_F(GeoDB, NewDatabaseIsSevenFilesAndAHeader) {
  Open();
  // A new database has an empty summary and empty indices; only the data file has content, its
  // header of 260 bytes.
  const struct {
    const char* ext;
    int64_t size;
  } want[] = {{".qelgds", 0}, {".qelgdd", 260}, {".qelgi0", 0}, {".qelgi1", 0},
              {".qelgi2", 0}, {".qelgi3", 0},   {".qelgi4", 0}};
  for (const auto& w : want) EXPECT_EQ(FileSize(File(w.ext)), w.size) << w.ext;
  // Any file name of the database will do here: the name of an index file leads to the header in
  // the data file, and so does the base name in later tests.
  const TgdbSystemData h = ReadSystemInformation(File(".qelgi3"));
  EXPECT_EQ(h.HighestID, 0);
  EXPECT_EQ(h.DBVersion, 4);
  EXPECT_EQ(h.Revision, 0);
  EXPECT_EQ(h.Description, "");
  EXPECT_EQ(db->DBName(), Base());
  EXPECT_EQ(db->NumEntries(), 0);
}

TEST_F(GeoDB, TownRiverAndBlobSizesAndOffsets) {
  Open();
  EXPECT_EQ(Town("Vienna", 48.2f, 16.37f), 1);
  EXPECT_EQ(River("Danube", kRiver), 2);
  // A summary record takes 120 bytes, whatever the kind of entry. A river adds 8 bytes per point
  // to the data file, two singles, so three points make 24.
  EXPECT_EQ(FileSize(File(".qelgds")), 240);
  EXPECT_EQ(FileSize(File(".qelgdd")), 260 + 24);
  // A town has no payload in the data file, and -1 says so. The first payload starts right behind
  // the header, at 260.
  EXPECT_EQ(db->Data(1).BlobOffset, -1);
  EXPECT_EQ(db->Data(2).BlobOffset, 260);
  EXPECT_EQ(db->Data(2).ItemId, 2);
  EXPECT_EQ(db->Data(2).NumPoints, 3);
  EXPECT_EQ(ReadSystemInformation(Base()).HighestID, 2);
  // Each of the five indices holds one record of 8 bytes per entry: a 4-byte key and a 4-byte
  // record number.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(FileSize(File(kExt[2 + i])), 16);

  EXPECT_EQ(Blob("hundred", std::string(100, 'x')), 3);
  // A BLOB is preceded by a meta record of 1024 bytes. The offset points to that record, while
  // Size counts only the BLOB's own 100 bytes.
  EXPECT_EQ(FileSize(File(".qelgdd")), 284 + 1024 + 100);
  EXPECT_EQ(db->Data(3).BlobOffset, 284);
  EXPECT_EQ(db->Data(3).Size, 100);
  // the river's points as little-endian singles
  const std::string d = dir.Read("world.qelgdd");
  float lat;
  // Skips the header and two points of 8 bytes, which leads to the latitude of the third point.
  std::memcpy(&lat, d.data() + 260 + 16, 4);
  EXPECT_EQ(lat, 47.5f);
}

TEST_F(GeoDB, NamesAreCutTo59AndBlankFilled) {
  Open();
  Town(std::string(70, 'a'), 1, 2);
  Town("Graz", 47, 15.4f);
  EXPECT_EQ(db->Data(1).Name, std::string(59, 'a'));
  const std::string s = dir.Read("world.qelgds");
  // The second record starts at 120. Its name is a length byte at 4 followed by 59 bytes that are
  // always filled up with blanks, so the length byte decides where the name ends.
  EXPECT_EQ(static_cast<uint8_t>(s[120 + 4]), 4);
  EXPECT_EQ(s.substr(120 + 5, 59), "Graz" + std::string(55, ' '));
  // a UTF-8 character is never split
  Town(std::string(58, 'b') + "\xC3\xA4", 0, 0);
  // The two-byte letter would take bytes 59 and 60. Only its first byte fits, so the whole letter
  // is dropped and 58 bytes remain.
  EXPECT_EQ(db->Data(3).Name, std::string(58, 'b'));
}

// Without an open database adding returns -1, and the FileSize of -1 shows that not even an empty
// file was made.
TEST_F(GeoDB, AddingWithoutDatabaseWritesNothing) {
  EXPECT_EQ(Town("x", 1, 1), -1);
  EXPECT_EQ(River("x", kRiver), -1);
  EXPECT_EQ(Blob("x", "abc"), -1);
  TgdbPolygon p;
  EXPECT_FALSE(db->RetrievePolygon(1, p));
  db->SetDescription("nothing");
  EXPECT_EQ(db->Description(), "");
  EXPECT_EQ(FileSize(File(".qelgds")), -1);
  EXPECT_EQ(FileSize(File(".qelgdd")), -1);
}

TEST_F(GeoDB, DeleteMovesTheLastEntryAndKeepsIdentifiers) {
  Open();
  Town("first", 10, 10);
  River("second", kRiver);
  const int64_t data = FileSize(File(".qelgdd"));
  db->DeleteData(1);
  // The last summary record is written into the gap and the file is shortened by one record. Entry
  // numbers can therefore change with a deletion, while item identifiers stay; code that must find
  // an entry again has to keep the identifier.
  EXPECT_EQ(db->NumEntries(), 1);
  EXPECT_EQ(db->Data(1).Name, "second");
  EXPECT_EQ(db->Data(1).ItemId, 2);
  EXPECT_EQ(db->SearchForItemID(2), 1);
  EXPECT_EQ(db->SearchForItemID(1), 0);
  EXPECT_EQ(FileSize(File(".qelgds")), 120);
  // Deleting leaves the payload where it is. The data file shrinks only through GarbageCollection.
  EXPECT_EQ(FileSize(File(".qelgdd")), data);
  db->DeleteData(1);
  EXPECT_EQ(FileSize(File(".qelgds")), 0);
  EXPECT_EQ(FileSize(File(".qelgdd")), data);
  for (int32_t e : {0, 1, 5}) db->DeleteData(e);  // outside: nothing
  // identifiers are never handed out again
  EXPECT_EQ(Town("third", 0, 0), 1);
  // The database was empty, yet the new item gets 3: the header keeps the highest identifier ever
  // given, not the highest in use.
  EXPECT_EQ(db->Data(1).ItemId, 3);
}

TEST_F(GeoDB, ClosestPositionsAndItemSearch) {
  Open();
  // In an empty database the answer is 1, the position where a key would be inserted, so the
  // result is not proof that an entry exists there.
  EXPECT_EQ(db->GetClosestLatLowIx(5), 1);
  EXPECT_EQ(db->GetClosestItemIDIx(5), 1);
  EXPECT_EQ(db->SearchForItemID(1), 0);
  for (float lat : {30.f, 10.f, 20.f}) Town("t", lat, 0);
  const struct {
    double v;
    int32_t pos;
  } cases[] = {{5, 1}, {10, 1}, {20, 2}, {25, 3}, {30, 3}, {35, 4}, {19.9999999, 2}, {20.0000001, 3}};
  // The keys are 10, 20 and 30, and the answer is the first position whose key is not below the
  // value: 25 gives 3, and 35 gives 4, one past the end. The value is compared as a double;
  // 20.0000001 rounded to a single would be 20 and give 2 where 3 is right.
  for (const auto& c : cases) EXPECT_EQ(db->GetClosestLatLowIx(c.v), c.pos) << c.v;
  // A NaN sorts after every number.
  EXPECT_EQ(db->GetClosestLatHighIx(std::nan("")), 4);
  EXPECT_EQ(db->GetClosestLongLowIx(0), 2);  // three equal keys: the search stops at the middle one
  db->DeleteData(2);                         // item 2 goes
  for (int32_t id : {-5, 0, 2, 4, 100}) EXPECT_EQ(db->SearchForItemID(id), 0) << id;
  // Item 3 was the last entry and moved into the place of item 2, so it is now entry 2.
  EXPECT_EQ(db->SearchForItemID(3), 2);
  EXPECT_EQ(db->SearchForItemID(1), 1);
  EXPECT_EQ(db->IxLatLow(1).LLValue, 20);  // item 3 (20) and item 1 (30) remain
  EXPECT_EQ(db->IxLatLow(1).index, 2);
  EXPECT_EQ(db->IxLatLow(99).LLValue, 30);  // clamped
}

TEST_F(GeoDB, PolygonBoxesComeFromThePoints) {
  Open();
  // The border has the box of its points although zeros are passed with it. Whether it is closed
  // is the caller's choice, while a lake is closed and a river open without being asked.
  db->AddBorder("b", kRiver, true, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  db->AddLake("empty", {}, 0, 0, 1, 1, 1, 1, 0, 0, 0);
  const TgdbData b = db->Data(1), e = db->Data(2);
  EXPECT_EQ(b.LatLow, 47.5f);
  EXPECT_EQ(b.LatHigh, 48.2f);
  EXPECT_EQ(b.LongLow, 16.4f);
  EXPECT_EQ(b.LongHigh, 19.0f);
  EXPECT_TRUE(b.Closed);
  EXPECT_EQ(b.ItemKind, gitBorder);
  // The box starts inside out and each point widens it. Without points it stays that way, with the
  // low edge above the high one, and the ones passed with the lake are not used.
  EXPECT_EQ(e.LatLow, 90);
  EXPECT_EQ(e.LatHigh, -90);
  EXPECT_EQ(e.LongLow, 180);
  EXPECT_EQ(e.LongHigh, -180);
  EXPECT_TRUE(e.Closed);
  EXPECT_EQ(e.NumPoints, 0);
  // a NaN point takes no part in the box
  db->AddRiver("nan", {{kNaN, 3}, {1, kNaN}}, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  // Only the NaN coordinate is left out, not the whole point: latitude 1 comes from the second
  // point and longitude 3 from the first.
  EXPECT_EQ(db->Data(3).LatLow, 1);
  EXPECT_EQ(db->Data(3).LongHigh, 3);
  EXPECT_FALSE(db->Data(3).Closed);
}

TEST_F(GeoDB, ProgressOfAddingAndReading) {
  Open();
  Record();
  River("r", kRiver);
  // One report per point, rounded: 1/3 is 33, 2/3 is 67. The zeros come before the first point.
  EXPECT_EQ(reports, (std::vector<int32_t>{0, 0, 33, 67, 100}));
  reports.clear();
  Blob("b", std::string(40000, 'q'));  // two full blocks, then the rest
  // Blocks are 16384 bytes: 16384 / 40000 is 41 percent and 32768 / 40000 is 82 percent.
  EXPECT_EQ(reports, (std::vector<int32_t>{0, 41, 82, 100}));
  reports.clear();
  Town("t", 0, 0);
  TgdbPolygon p;
  reports.clear();
  // Entry 3 is a town and has no polygon. The call fails but still reports start and end, so a
  // progress display does not stay half way.
  EXPECT_FALSE(db->RetrievePolygon(3, p));
  EXPECT_EQ(reports, (std::vector<int32_t>{0, 100}));
  reports.clear();
  EXPECT_TRUE(db->RetrievePolygon(0, p));  // entry 0 reads entry 1
  EXPECT_EQ(p.size(), 3u);
  EXPECT_EQ(p[1].Longit, 17.1f);
  EXPECT_EQ(reports, (std::vector<int32_t>{0, 33, 67, 100, 100}));
  reports.clear();
  db->SetOnPercDoneEnabled(false);
  Town("quiet", 0, 0);
  EXPECT_TRUE(reports.empty());
}

TEST_F(GeoDB, RetrieveBlobIntoBufferStreamAndFile) {
  Open();
  std::string bytes(20000, '\0');
  // As 7 is odd, the pattern runs through all 256 byte values, zero included, and 20000 bytes need
  // more than one block of 16384.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  Blob("my file?.bin", bytes);
  TMetaInfo m;
  std::vector<char> buf(bytes.size());
  EXPECT_TRUE(db->RetrieveBLOB(1, m, buf.data(), static_cast<int32_t>(buf.size())));
  EXPECT_EQ(std::string(buf.begin(), buf.end()), bytes);
  EXPECT_EQ(m.Caption, "caption of my file?.bin");
  try {
    // A buffer one byte too small must raise an error and not deliver a shortened BLOB.
    db->RetrieveBLOB(1, m, buf.data(), static_cast<int32_t>(buf.size()) - 1);
    ADD_FAILURE();
  } catch (const EQELGeoDBError& e) {
    EXPECT_STREQ(e.what(), "Component \"\": RetrieveBLOB: BLOB to be retrieved is larger than SizeOfBlobData.");
  }
  TMemoryStream s;
  EXPECT_TRUE(db->RetrieveBLOB(1, m, s));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size())), bytes);
  // a folder ending in '/' or '\' gets the reduced item name
  ::mkdir(dir.Path("out").c_str(), 0755);
  for (const std::string sep : {"/", "\\"}) {
    // Removed before each round, or the file of the first separator would make the second one
    // pass. The blank and the question mark of the item name become underscores, while the dot
    // stays.
    std::remove((dir.Path("out") + "/my_file_.bin").c_str());
    EXPECT_TRUE(db->RetrieveBLOB(1, dir.Path("out") + sep, m));
    EXPECT_EQ(dir.Read("out/my_file_.bin"), bytes);
  }
  EXPECT_TRUE(db->RetrieveBLOB(1, dir.Path("named.bin"), m));
  EXPECT_EQ(dir.Read("named.bin"), bytes);
  db->SetName("gdb");
  // Neither the item nor the call gives a name, so there is no file to write. The message now
  // carries the component's name, which was empty in the error above.
  Blob("", "abc");
  try {
    db->RetrieveBLOB(2, "", m);
    ADD_FAILURE();
  } catch (const EQELGeoDBError& e) {
    EXPECT_STREQ(e.what(), "Component \"gdb\": RetrieveBLOB: invalid filename.");
  }
}

TEST_F(GeoDB, StreamOfAnEntryThatIsNoBlobStaysAsItWas) {
  Open();
  Town("t", 1, 1);
  TMemoryStream s;
  s.WriteBuffer("keep", 4);
  TMetaInfo m;
  // The stream is left alone when there is nothing to deliver: neither its content nor its
  // position changes. Entry 2 below does not exist and is treated the same way.
  EXPECT_FALSE(db->RetrieveBLOB(1, m, s));
  EXPECT_EQ(s.Size(), 4);
  EXPECT_EQ(s.Position(), 4);
  EXPECT_FALSE(db->RetrieveBLOB(2, m, s));
}

TEST_F(GeoDB, BlobFromAFileTakesSizeAndDateOfTheFileCopied) {
  Open();
  // a path longer than the 127 bytes a meta record keeps
  const std::string deep = dir.Path(std::string(150, 'd'));
  ::mkdir(deep.c_str(), 0755);
  const std::string src = deep + "/source.dat";
  std::string bytes(50000, 'z');
  // One differing byte in a uniform block shows up if parts are lost or copied to the wrong place.
  bytes[123] = 'A';
  TFileStream(src, fmCreate).WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  struct stat st;
  ::stat(src.c_str(), &st);
  Record();
  EXPECT_EQ(db->AddBLOB(src, 0, 0, 0, 0, 0, 0, 0, 0, 0, TMetaInfo{}), 1);
  // Three full blocks of 16384 bytes give 33, 66 and 98 percent of 50000, then the rest and the
  // end give 100 each.
  EXPECT_EQ(reports, (std::vector<int32_t>{0, 33, 66, 98, 100, 100}));
  const TgdbData d = db->Data(1);
  EXPECT_EQ(d.Name, "source.dat");
  EXPECT_EQ(d.Size, 50000);
  // The date of the file is compared within one second, since the expected value is built from
  // whole seconds.
  EXPECT_NEAR(d.Date, DateTimeFromUnix(st.st_mtim.tv_sec), 1.0 / SecsPerDay);
  TMetaInfo m;
  TMemoryStream s;
  EXPECT_TRUE(db->RetrieveBLOB(1, m, s));
  EXPECT_EQ(m.FilePath, src.substr(0, 127));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size())), bytes);
  // other names in the database, and the original path through the meta record
  EXPECT_EQ(db->AddBLOB(src, "c:\\maps\\alps.jpg", "//server/alps.jpg", 0, 0, 0, 0, 0, 0, 0, 0, 0, TMetaInfo{}), 2);
  // The backslash path is reduced to its last part, even on a system whose separator is the slash.
  // The bytes still come from src.
  EXPECT_EQ(db->Data(2).Name, "alps.jpg");
  EXPECT_TRUE(db->GetMetaInfo(2, m));
  EXPECT_EQ(m.FilePath, "//server/alps.jpg");
  // a missing source writes nothing
  const std::string before = Snapshot(dir, "world");
  // A missing source is found before anything is written, so no half-made entry or payload
  // remains.
  EXPECT_THROW(db->AddBLOB(dir.Path("missing"), 0, 0, 0, 0, 0, 0, 0, 0, 0, TMetaInfo{}), EInOutError);
  EXPECT_EQ(Snapshot(dir, "world"), before);
  EXPECT_EQ(db->NumEntries(), 2);
}

TEST_F(GeoDB, DescriptionAndRevisionGoToTheHeader) {
  Open();
  db->SetDescription(std::string(70, 'd'));
  db->SetRevision(7);
  // 70 characters go in and 60 are kept. The value is already cut before the reopening, so memory
  // and file agree.
  EXPECT_EQ(db->Description(), std::string(60, 'd'));
  Reopen();
  EXPECT_EQ(db->Description(), std::string(60, 'd'));
  EXPECT_EQ(db->Revision(), 7);
  EXPECT_EQ(db->DBVersion(), 4);
  db->SetDBName("");
  // A closed database has no description or revision; the values of the last one do not linger.
  EXPECT_EQ(db->Description(), "");
  EXPECT_EQ(db->Revision(), 0);
}

TEST_F(GeoDB, LazyWriteDefersTheIndexFiles) {
  Open();
  Town("a", 1, 1);
  const std::string ix = Snapshot(dir, "world").substr(0);
  db->SetLazyWrite(true);
  Town("b", 2, 2);
  River("c", kRiver);
  Town("d", -3, 4);
  // The indices on file still hold the one record written before LazyWrite was switched on, 8
  // bytes each.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(FileSize(File(kExt[2 + i])), 8) << i;
  EXPECT_EQ(FileSize(File(".qelgds")), 480);  // the summary is written at once
  // Item d at latitude -3 now comes first, so the town at 1 is at position 2. This is the index in
  // memory, ahead of the file.
  EXPECT_EQ(db->GetClosestLatLowIx(0), 2);    // and searches see the new items
  // Closing writes the four records of each index, 32 bytes, and switches LazyWrite off again.
  db->SetDBName("");
  EXPECT_FALSE(db->LazyWrite());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(FileSize(File(kExt[2 + i])), 32) << i;
  EXPECT_EQ(ReadSystemInformation(Base()).HighestID, 4);
}

TEST_F(GeoDB, LazyWriteDefersOnlyTheIndexFiles) {
  Open();
  db->SetLazyWrite(true);
  for (int i = 0; i < 3; ++i) Town("t" + std::to_string(i), static_cast<float>(i), 0);
  // The header is not deferred. If it were, a program ending early could leave identifiers in use
  // that the header does not know of.
  EXPECT_EQ(ReadSystemInformation(Base()).HighestID, 3);
  db->DeleteData(3);
  Town("t3", 3, 0);
  EXPECT_EQ(ReadSystemInformation(Base()).HighestID, 4);
  // Three records remain after three additions, a deletion and one more addition.
  EXPECT_EQ(FileSize(File(".qelgds")), 360);
}

TEST_F(GeoDB, OpeningAnotherDatabaseWritesDeferredChangesFirst) {
  Open();
  db->SetLazyWrite(true);
  for (int i = 0; i < 3; ++i) Town("t" + std::to_string(i), static_cast<float>(i), 0);
  // The extension is cut off the given name. Moving straight to another database keeps LazyWrite
  // on, unlike closing with an empty name, and the 24 bytes below are the three records of the
  // first database.
  db->SetDBName(dir.Path("other.qelgds"));
  EXPECT_EQ(db->DBName(), dir.Path("other"));
  EXPECT_TRUE(db->LazyWrite());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(FileSize(File(kExt[2 + i])), 24) << i;
  EXPECT_EQ(ReadSystemInformation(Base()).HighestID, 3);
}

TEST(GeoDBText, LatitudesAndLongitudes) {
  const struct {
    double v;
    bool lat;
    TDegreeFormat f;
    int32_t dec;
    double shown;
    const char* hemi;
  } cases[] = {
      {-33.5, true, dfDeg, 1, 33.5, " S"},   {95, true, dfDeg, 1, 90, " N"},     {0, true, dfDeg, 0, 0, " N"},
      {std::nan(""), true, dfDeg, 2, 90, " S"}, {-200, false, dfDegMin, 1, 180, " W"}, {16.375, false, dfDegMinSec, 0, 16.375, " E"},
      {-0.25, false, dfNumeric, 3, 0.25, " W"},
  };
  for (const auto& c : cases) {
    // The number is shown without sign and the hemisphere carries it: -33.5 is S, 0 counts as N or
    // E. Values out of range stop at the limit, so 95 becomes 90 N and -200 becomes 180 W; a NaN
    // latitude comes out as 90 S.
    const std::string want = DegreeToStr(c.shown, c.f, c.dec) + c.hemi;
    EXPECT_EQ(c.lat ? GeoLatitude(c.v, c.f, c.dec) : GeoLongitude(c.v, c.f, c.dec), want) << c.v;
  }
  EXPECT_EQ(GeoLatitude(-33.5, dfDeg, 1), "33.5\xC2\xB0 S");
}

TEST(GeoDBRecords, FreeRoutines) {
  TgdbData d;
  d.NumPoints = 17;
  d.LatLow = 5;
  d.LongLow = 6;
  d.Name = "x";
  ClearGdbData(d);
  // Clearing leaves the number of points alone, so a caller who needs 0 has to set it. The date is
  // not zeroed either.
  EXPECT_EQ(d.NumPoints, 17);
  EXPECT_EQ(d.BlobOffset, -1);
  EXPECT_EQ(d.ItemKind, gitUndefined);
  EXPECT_EQ(d.Name, "");
  EXPECT_GT(d.Date, 40000);
  d.LatLow = 5;
  d.LongLow = 6;
  EXPECT_EQ(ExtractLocation(d).Latit, 5);
  EXPECT_EQ(ExtractLocation(d).Longit, 6);
  TMetaInfo m{"k", "c", "f", "d", "x"};
  ClearMetaInfo(m);
  EXPECT_EQ(m.Keywords + m.Caption + m.FilePath + m.Descriptor + m.Comment, "");
  EXPECT_EQ(GDB_ITEMNAMES[gitBLOB], "BLOB");
}

// The index records field by field, as a big-endian host writes them.
TEST(GeoDBRecords, IndexRecordsAreLittleEndian) {
  // The values are chosen so that each byte shows its place: 1.5 is 3FC00000 in hex and is stored
  // as 00 00 C0 3F, and 01020304 is stored as 04 03 02 01.
  const TIxLLRec ll[2] = {{1.5f, 7}, {-2.0f, 0x01020304}};
  uint8_t b[16];
  detail::EncodeIndex(ll, 2, b);
  const uint8_t want[16] = {0, 0, 0xC0, 0x3F, 7, 0, 0, 0, 0, 0, 0, 0xC0, 4, 3, 2, 1};
  EXPECT_EQ(std::memcmp(b, want, 16), 0);
  TIxLLRec back[2];
  detail::DecodeIndex(b, 2, back);
  EXPECT_EQ(back[1].LLValue, -2.0f);
  EXPECT_EQ(back[1].index, 0x01020304);
  const TIxItemIDRec id[1] = {{-1, 2}};
  detail::EncodeIndex(id, 1, b);
  const uint8_t wantId[8] = {0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0};
  EXPECT_EQ(std::memcmp(b, wantId, 8), 0);
}

// ---- replacing, updating, searching -------------------------------------------------

TEST_F(GeoDB, ReplaceKeepsTheIdentifierAndAppendsThePayload) {
  Open();
  Town("a", 1, 1);
  River("b", kRiver);
  Record();
  const int64_t data = FileSize(File(".qelgdd"));
  // The river becomes a lake in the same entry with the same identifier. Its new payload goes to
  // the end of the data file; the 24 bytes of the old one stay there unused.
  db->ReplaceLake(2, "lake b", {{1, 1}, {2, 2}}, 0, 5, 0, 0, 0, 0, 9, 4, 11);
  EXPECT_EQ(reports, (std::vector<int32_t>{0, 0, 50, 100}));
  const TgdbData d = db->Data(2);
  EXPECT_EQ(d.ItemId, 2);
  EXPECT_EQ(d.ItemKind, gitLake);
  EXPECT_TRUE(d.Closed);
  EXPECT_EQ(d.BlobOffset, data);
  EXPECT_EQ(d.StateFlag, 5);
  EXPECT_EQ(d.Tag, 11);
  EXPECT_EQ(FileSize(File(".qelgdd")), data + 16);
  // The indices follow the replacement: the high latitudes are now 1 for the town and 2 for the
  // lake.
  EXPECT_EQ(db->GetClosestLatHighIx(2), 2);
  reports.clear();
  // Entries outside 1 to 2 are passed over without an error and without progress reports.
  db->ReplaceTown(3, "none", 0, 0, {0, 0}, 0, 0, 0);
  db->ReplaceTown(0, "none", 0, 0, {0, 0}, 0, 0, 0);
  EXPECT_TRUE(reports.empty());
  db->ReplaceTown(1, "moved", 0, 0, {-10, 20}, 0, 0, 0);
  EXPECT_EQ(db->IxLatLow(1).index, 1);
  EXPECT_EQ(db->IxLatLow(1).LLValue, -10);
  EXPECT_EQ(ReadSystemInformation(Base()).HighestID, 2);
}

TEST_F(GeoDB, MetaRecordsAndBasicData) {
  Open();
  Blob("b", "12345");
  Town("t", 1, 2);
  TMetaInfo m;
  EXPECT_TRUE(db->GetMetaInfo(1, m));
  EXPECT_EQ(m.Caption, "caption of b");
  m.Keywords = std::string(300, 'k');
  EXPECT_TRUE(db->UpdateMetaInfo(1, m));
  TMetaInfo back;
  EXPECT_TRUE(db->GetMetaInfo(1, back));
  EXPECT_EQ(back.Keywords, std::string(255, 'k'));
  // A town has no meta record, and entries 0 and 3 do not exist. All of these return false.
  EXPECT_FALSE(db->GetMetaInfo(2, back));
  EXPECT_FALSE(db->UpdateMetaInfo(0, m));
  EXPECT_FALSE(db->UpdateMetaInfo(3, m));

  TgdbData d = db->Data(2);
  d.Name = "renamed";
  d.LatLow = -50;
  d.LongLow = 7;
  d.LatHigh = 99;  // a town's box is its location
  d.ItemId = 77;   // not the application's
  d.Tag = 3;
  db->UpdateBasicData(2, d);
  Reopen();
  const TgdbData u = db->Data(2);
  EXPECT_EQ(u.Name, "renamed");
  EXPECT_EQ(u.ItemId, 2);
  // The 99 given as LatHigh is dropped in favour of LatLow, and the identifier 77 is ignored as
  // well. The reopening before shows that this is what the file holds, not only the memory.
  EXPECT_EQ(u.LatHigh, -50);
  EXPECT_EQ(u.LongHigh, 7);
  EXPECT_EQ(u.Tag, 3);
  EXPECT_EQ(db->IxLatHigh(1).index, 2);
  EXPECT_EQ(db->Data(1).Size, 5);
}

TEST_F(GeoDB, SearchByName) {
  Open();
  Town("Linz", 48, 14);
  River("Danube", kRiver);
  Town("linz", 1, 1);
  db->AddTown("Linz", 0, 0, {0, 0}, 0, 9, 0);
  // Upper and lower case are the same and the first entry wins. The whole name has to match, so
  // Dan does not find Danube.
  EXPECT_EQ(db->SearchData("LINZ"), 1);
  EXPECT_EQ(db->SearchData("Danube"), 2);
  EXPECT_EQ(db->SearchData("Dan"), 0);
  // With a kind given, the class must match too. From entry 2 on, the first town of class 1 is
  // entry 3; a start of -4 counts as 1, and a start past the end finds nothing.
  EXPECT_EQ(db->SearchData("Linz", gitTown, 2, 1), 3);
  EXPECT_EQ(db->SearchData("Linz", gitTown, -4, 9), 4);
  EXPECT_EQ(db->SearchData("Danube", gitTown, 1, 2), 0);
  EXPECT_EQ(db->SearchData("Danube", gitRiver, 1, 2), 2);
  EXPECT_EQ(db->SearchData("Linz", gitTown, 5, 1), 0);
}

namespace {
// The search by name as a plain scan of the entries.
int32_t ScanByName(TGeoDB& db, const std::string& name, int kind, int32_t start, int cls) {
  // The name sought is cut as a stored name is, so that a name of 70 characters finds its stored
  // 59.
  const std::string_view key = Utf8Head(name, 59);
  for (int32_t e = std::max(1, start); e <= db.NumEntries(); ++e) {
    const TgdbData d = db.Data(e);
    // A negative kind means any kind, and then the class is not looked at either.
    if (kind >= 0 && (d.ItemKind != kind || d.ClassFlag != cls)) continue;
    if (SameText(d.Name, key)) return e;
  }
  return 0;
}
}  // namespace

// The index of names answers as a scan of the entries would, through every
// kind of change, reopening (also cleanly closed, the summary mapped) and
// names of any bytes and case.
TEST_F(GeoDB, SearchByNameAgreesWithAScanOfTheEntries) {
  // The fixed seed repeats the same sequence on each run, so a failing round can be run again.
  std::mt19937 rng(17);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  const std::string longName(70, 'q');
  // Names that differ only in case, an empty one, bytes that are no UTF-8, a long name beside its
  // cut form, and one that begins another. The literals are split after 9F because the following
  // letter would be read as part of the hex number.
  const std::vector<std::string> names = {"Linz", "LINZ", "linz", "Wien", "wIEN", "", "a", "A", "b",
                                          "Stra\xC3\x9F" "e", "STRA\xC3\x9F" "E", "\xFF\x80", longName,
                                          longName.substr(0, 59), "Town 1", "town 1", "Town 10"};
  Open();
  auto name = [&] { return names[static_cast<size_t>(pick(static_cast<int>(names.size())))]; };
  auto check = [&](int round) {
    for (int q = 0; q < 40; ++q) {
      // Every name in the list is tried first, then random ones. Some get an x appended so that
      // names which are mostly absent are looked for as well.
      const std::string n = q < static_cast<int>(names.size()) ? names[static_cast<size_t>(q)] : name() + (q % 3 ? "" : "x");
      ASSERT_EQ(db->SearchData(n), ScanByName(*db, n, -1, 1, 0)) << round << " " << n;
      const int kind = pick(10), cls = pick(3);
      // Runs from -1 to one past the last entry, so both ends outside the valid range are tried.
      const int32_t start = pick(db->NumEntries() + 3) - 1;
      ASSERT_EQ(db->SearchData(n, static_cast<TgdbItem>(kind), start, static_cast<uint8_t>(cls)),
                ScanByName(*db, n, kind, start, cls))
          << round << " " << n << " " << kind << " " << start << " " << cls;
    }
  };
  for (int round = 0; round < 300; ++round) {
    const int op = pick(20);
    const int32_t n = db->NumEntries();
    // An empty database always gets an addition, because pick(0) would ask for a number from an
    // empty range. With 8 of 20 draws adding and 3 deleting, the database grows over the rounds.
    if (op < 8 || n == 0) {
      if (pick(2))
        db->AddTown(name(), 0, 0, {0, 0}, 0, static_cast<uint8_t>(pick(3)), 0);
      else
        db->AddRiver(name(), kRiver, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(pick(3)), 0);
    } else if (op < 11) {
      db->ReplaceTown(1 + pick(n), name(), 0, 0, {1, 1}, 0, static_cast<uint8_t>(pick(3)), 0);
    } else if (op < 14) {
      db->DeleteData(1 + pick(n));
    } else if (op < 16) {
      TgdbData d = db->Data(1 + pick(n));
      d.Name = name();
      d.ClassFlag = static_cast<uint8_t>(pick(3));
      db->UpdateBasicData(1 + pick(n), d);
    } else if (op == 16) {
      db->SetLazyWrite(!db->LazyWrite());
    } else if (op == 17) {
      db->GarbageCollection();
    } else {
      // The same component closes and opens again, so the index of names may next come from its
      // file.
      db->SetDBName("");
      Open();
    }
    // Checking only every third round lets several changes pile up between two searches.
    if (round % 3 == 0) check(round);
  }
  EXPECT_GT(db->NumEntries(), 30);
}

TEST_F(GeoDB, GarbageCollectionDropsOldPayloads) {
  Open();
  River("a", kRiver);
  Blob("b", std::string(3000, 'b'));
  River("c", {{1, 2}});
  Town("d", 3, 4);
  db->ReplaceRiver(1, "a2", {{5, 5}, {6, 6}}, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  db->DeleteData(3);
  const std::string before = Listing(*db);
  db->GarbageCollection();
  // What remains is the header, the two new points of a2, and the meta record and bytes of the
  // BLOB. The first version of a, 24 bytes, and the deleted c, 8 bytes, are gone.
  EXPECT_EQ(FileSize(File(".qelgdd")), 260 + 16 + 1024 + 3000);
  EXPECT_EQ(Listing(*db), before);
  // The payloads are moved together, so a2, once at the end of the file, now follows the header.
  // Offsets read before a collection are no longer valid.
  EXPECT_EQ(db->Data(1).BlobOffset, 260);
  Reopen();
  EXPECT_EQ(Listing(*db), before);
  EXPECT_EQ(FileSize(File(".qelgdd~")), -1);
  EXPECT_EQ(FileSize(File(".qelgds~")), -1);
}

TEST_F(GeoDB, GarbageCollectionCutShortIsUndoneOrFinished) {
  Open();
  River("a", kRiver);
  River("b", kRiver);
  // Entry b moves to entry 1 while its payload stays at 284 behind the old one of a. The
  // collection later moves it to 260, so the old and new summaries fit only their own data file.
  db->DeleteData(1);
  const std::string listing = Listing(*db);
  db->SetDBName("");
  const std::string gds = dir.Read("world.qelgds"), gdd = dir.Read("world.qelgdd");
  // before the data file was renamed: the old files stand
  dir.Make("world.qelgdd~", "partial");
  dir.Make("world.qelgds~", "partial");
  Open();
  // Unfinished files beside an untouched pair are thrown away, and the database opens as it was.
  EXPECT_EQ(Listing(*db), listing);
  EXPECT_EQ(FileSize(File(".qelgdd~")), -1);
  EXPECT_EQ(FileSize(File(".qelgds~")), -1);
  db->GarbageCollection();
  const std::string newGds = dir.Read("world.qelgds"), newGdd = dir.Read("world.qelgdd");
  db->SetDBName("");
  // after it: the new summary is put in place
  dir.Make("world.qelgds", gds);
  // The data file is already the new one here, with the old summary still beside it. The old
  // summary would point to 284, the end of the shortened file, so opening must finish the exchange
  // and not undo it.
  dir.Make("world.qelgds~", newGds);
  Open();
  EXPECT_EQ(dir.Read("world.qelgds"), newGds);
  EXPECT_EQ(Listing(*db), listing);
  EXPECT_EQ(db->Data(1).BlobOffset, 260);
  (void)gdd;
  (void)newGdd;
}

TEST_F(GeoDB, ExportListsEntriesAndIndices) {
  Open();
  // Both coordinates are exact in a single, so the text holds no rounding digits.
  Town("Vienna", 48.25f, 16.5f);
  db->ExportDataDebug(dir.Path("dump.txt"));
  const std::string t = dir.Read("dump.txt");
  EXPECT_NE(t.find("1;1;Town;Vienna;48.25;48.25;16.5;16.5;"), std::string::npos) << t;
  EXPECT_NE(t.find("Index LongHigh: position;value;entry\r\n1;16.5;1\r\n"), std::string::npos) << t;
}

// ---- opening: mended faults and damaged files -------------------------------------------

TEST_F(GeoDB, AFileThatCannotBeOpenedIsNeverCreatedOver) {
  Open();
  Town("kept", 1, 1);
  db->SetDBName("");
  const std::string before = Snapshot(dir, "world");
  ::unlink(File(".qelgi2").c_str());
  ::mkdir(File(".qelgi2").c_str(), 0755);  // there, but no file to open
  try {
    Open();
    ADD_FAILURE();
  } catch (const EInOutError& e) {
    // The file exists but cannot be opened, which gives code 5. A missing file would be code 2.
    EXPECT_EQ(e.ErrorCode(), 5);
  }
  EXPECT_EQ(db->DBName(), "");
  // The Snapshot puts a file's name and a colon before its bytes, and the 120 bytes after the
  // first colon are the summary record.
  EXPECT_EQ(dir.Read("world.qelgds"), before.substr(before.find(':') + 1, 120));
  ::rmdir(File(".qelgi2").c_str());
  // a link to nowhere is not replaced by a new file either
  ::symlink(dir.Path("nowhere").c_str(), File(".qelgi2").c_str());
  EXPECT_THROW(Open(), EInOutError);
  // Creating a file through the link would have made its target, so the target's absence shows
  // that nothing was created.
  EXPECT_EQ(FileSize(dir.Path("nowhere")), -1);
}

TEST_F(GeoDB, ADataFileMissingBesideASummaryIsAnError) {
  Open();
  Town("a", 1, 1);
  db->SetDBName("");
  ::unlink(File(".qelgdd").c_str());
  const std::string before = Snapshot(dir, "world");
  try {
    Open();
    ADD_FAILURE();
  } catch (const EInOutError& e) {
    // A new empty data file would lose the payloads and start the identifiers again, so a missing
    // one is reported with code 2.
    EXPECT_EQ(e.ErrorCode(), 2);
  }
  EXPECT_EQ(Snapshot(dir, "world"), before);
}

TEST_F(GeoDB, AFailedOpenKeepsThePreviousDatabase) {
  Open();
  Town("a", 1, 1);
  // A summary without a data file is refused even when it is empty. The new database has to open
  // fully before the old one is given up, and the town added below shows that the old one still
  // works.
  dir.Make("bad.qelgds", "");
  EXPECT_THROW(db->SetDBName(dir.Path("bad")), EInOutError);
  EXPECT_EQ(db->DBName(), Base());
  EXPECT_EQ(db->NumEntries(), 1);
  EXPECT_EQ(Town("b", 2, 2), 2);
}

TEST_F(GeoDB, DamagedIndicesAreRebuiltWithoutWriting) {
  Open();
  // 17 and 40 have no common factor, so the latitudes are the numbers 0 to 39, each once, in mixed
  // order.
  for (int i = 0; i < 40; ++i) Town("t" + std::to_string(i), static_cast<float>((i * 17) % 40), static_cast<float>(i));
  River("r", kRiver);
  const std::string listing = Listing(*db);
  db->SetDBName("");
  const std::string good = dir.Read("world.qelgi1");
  std::string swapped = good;
  // Exchanges the first record with the third, which breaks the order of the keys.
  std::swap_ranges(swapped.begin(), swapped.begin() + 8, swapped.begin() + 16);
  std::string wrongIndex = good;
  wrongIndex[4 + 8 * 5] = 3;
  std::string wrongKey = good;
  // Flips the lowest bit of a key. The order still holds, so only a comparison with the summary
  // can find it.
  wrongKey[8 * 7] ^= 1;
  const std::string cases[] = {"", good.substr(0, 80), swapped, wrongIndex, wrongKey, good + good.substr(0, 8),
                               std::string(good.size(), '\xFF')};
  for (const std::string& bad : cases) {
    dir.Make("world.qelgi1", bad);
    const std::string before = Snapshot(dir, "world");
    Open();
    // The index is put right in memory only. Opening must not write, so the damaged file stays
    // until a change is made.
    EXPECT_EQ(Snapshot(dir, "world"), before);
    EXPECT_EQ(Listing(*db), listing);
    // Latitudes 0 to 19 come before it, so 20 is at position 21.
    EXPECT_EQ(db->GetClosestLatLowIx(20), 21);
    db->SetDBName("");
  }
  // the next change writes them right
  Open();
  Town("x", 0, 0);
  db->SetDBName("");
  const std::string fixed = dir.Read("world.qelgi1");
  EXPECT_EQ(fixed.size(), good.size() + 8);
  Open();
  db->RecalcIndexes();  // equal keys may change places
  Listing(*db);         // checks the indices
  std::string recalc = dir.Read("world.qelgi1");
  EXPECT_EQ(recalc.size(), fixed.size());
  std::vector<std::string> a, b;
  for (size_t i = 0; i < fixed.size(); i += 8) {
    // The two files are compared as sets of 8-byte records, since t0 and x share latitude 0 and
    // may stand in either order.
    a.push_back(fixed.substr(i, 8));
    b.push_back(recalc.substr(i, 8));
  }
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(a, b);
}

TEST_F(GeoDB, OpeningRecoversFromACutShortDelete) {
  Open();
  Town("a", 1, 1);
  Town("b", 2, 2);
  Town("c", 3, 3);
  db->SetDBName("");
  // the last record written over the first, the file not yet shortened
  const std::string s = dir.Read("world.qelgds");
  // The file now holds c, b, c. The same identifier in the first and last record shows the
  // interrupted deletion.
  dir.Make("world.qelgds", s.substr(240, 120) + s.substr(120));
  Open();
  EXPECT_EQ(db->NumEntries(), 2);
  EXPECT_EQ(db->Data(1).Name, "c");
  EXPECT_EQ(db->Data(2).Name, "b");
  // The surplus record is ignored but not cut off by opening. The next addition writes over it, so
  // the file is still 360 bytes long afterwards.
  EXPECT_EQ(FileSize(File(".qelgds")), 360);
  EXPECT_EQ(Town("d", 4, 4), 3);
  EXPECT_EQ(FileSize(File(".qelgds")), 360);
  EXPECT_EQ(db->Data(3).ItemId, 4);
}

TEST_F(GeoDB, TheHighestIdentifierIsAtLeastTheLargestInUse) {
  Open();
  Town("a", 1, 1);
  Town("b", 2, 2);
  db->SetDBName("");
  Patch(".qelgdd", 0, LE32(0));
  Open();
  // The header says 0, but items 1 and 2 exist. Counting on from the header alone would give
  // identifier 1 a second time.
  EXPECT_EQ(Town("c", 3, 3), 3);
  EXPECT_EQ(db->Data(3).ItemId, 3);
}

TEST_F(GeoDB, IdentifiersEndAtTheLargestInteger) {
  Open();
  Town("a", 1, 1);
  db->SetDBName("");
  Patch(".qelgdd", 0, LE32(2147483646));
  Open();
  db->SetName("Places");
  // One identifier is left after 2147483646, and this town takes it.
  EXPECT_EQ(db->Data(Town("b", 2, 2)).ItemId, 2147483647);
  const std::string before = Snapshot(dir, "world");
  reports.clear();
  Record();
  try {
    Town("c", 3, 3);
    ADD_FAILURE();
  } catch (const EQELGeoDBError& e) {
    EXPECT_STREQ(e.what(), "Component \"Places\": AddData: no item identifier left.");
  }
  EXPECT_THROW(Blob("d", "bytes"), EQELGeoDBError);
  // The check comes before the first progress report and before the BLOB's bytes are written, so
  // neither the files nor the listener see the failed attempt.
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(db->NumEntries(), 2);
  EXPECT_EQ(Snapshot(dir, "world"), before);
  EXPECT_EQ(db->SearchForItemID(2147483647), 2);
  Reopen();
  EXPECT_EQ(Snapshot(dir, "world"), before);
  EXPECT_THROW(Town("c", 3, 3), EQELGeoDBError);
  // replacing and deleting need no new identifier
  db->ReplaceTown(2, "b2", 0, 0, {2, 2}, 0, 0, 0);
  db->DeleteData(1);
  EXPECT_EQ(db->Data(1).ItemId, 2147483647);
  // a negative highest identifier in a damaged header counts as 0
  db->SetDBName("");
  for (const char* e : kExt) ::unlink(File(e).c_str());
  Open();
  db->SetDBName("");
  Patch(".qelgdd", 0, LE32(-5));
  Open();
  EXPECT_EQ(db->Data(Town("e", 1, 1)).ItemId, 1);
}

// ---- the mark of a clean close ---------------------------------------------------

namespace {
// Reads the state behind the component. It is true after an open that found a valid mark, and
// false again as soon as a change takes the mark away.
bool OpenedClean(const TGeoDB& db) { return detail::TGeoDBState::Of(db).MarkValid; }
}  // namespace

TEST_F(GeoDB, ACleanCloseLetsTheNextOpenTrustTheFiles) {
  Open();
  // A database just created has no mark, since no clean close came before.
  EXPECT_FALSE(OpenedClean(*db));
  for (int i = 0; i < 30; ++i) Town("t" + std::to_string(i), static_cast<float>(i % 7), static_cast<float>(i));
  River("r", kRiver);
  Blob("b", "bytes");
  const std::string listing = Listing(*db);
  db->SetDBName("");
  EXPECT_EQ(FileSize(File(".qelgcl")), 480);
  Open();
  EXPECT_TRUE(OpenedClean(*db));
  EXPECT_EQ(Listing(*db), listing);
  EXPECT_EQ(db->GetClosestLatLowIx(3), 16);
  // opening again and closing without a change keep the mark
  Reopen();
  EXPECT_TRUE(OpenedClean(*db));
  // the first change takes it away before it writes
  const std::string withMark = Snapshot(dir, "world");
  db->SetDescription("changed");
  // Had the mark been left until after the write, a program stopped in between would leave changed
  // files under a mark that calls them good.
  EXPECT_EQ(FileSize(File(".qelgcl")), -1);
  EXPECT_FALSE(OpenedClean(*db));
  Town("u", 1, 1);
  db->DeleteData(2);
  db->ReplaceTown(1, "v", 0, 0, {2, 2}, 0, 0, 0);
  const std::string changed = Listing(*db);
  Reopen();
  EXPECT_TRUE(OpenedClean(*db));
  EXPECT_EQ(Listing(*db), changed);
  EXPECT_EQ(db->Description(), "changed");
  // LazyWrite: the mark only once the indices are written
  db->SetLazyWrite(true);
  Town("w", 5, 5);
  // With LazyWrite the indices on file are behind the summary, so there must be no mark until the
  // close has written them.
  EXPECT_EQ(FileSize(File(".qelgcl")), -1);
  const std::string lazy = Listing(*db);
  Reopen();
  EXPECT_TRUE(OpenedClean(*db));
  EXPECT_EQ(Listing(*db), lazy);
  (void)withMark;
}

TEST_F(GeoDB, NoMarkWhereTheFilesDisagree) {
  Open();
  for (int i = 0; i < 10; ++i) Town("t" + std::to_string(i), static_cast<float>(i), 0);
  db->SetDBName("");
  // an index rebuilt in memory on opening is not on file yet
  const std::string good = dir.Read("world.qelgi1");
  std::string swapped = good;
  std::swap_ranges(swapped.begin(), swapped.begin() + 8, swapped.begin() + 16);
  dir.Make("world.qelgi1", swapped);
  ::unlink(File(".qelgcl").c_str());
  Open();
  // With the mark gone, this open checks everything and finds the exchanged records. It mends them
  // in memory only.
  EXPECT_FALSE(OpenedClean(*db));
  Reopen();
  EXPECT_FALSE(OpenedClean(*db));
  // Closing must not make a mark here, for the next open would then rely on the index that is
  // still wrong on file. RecalcIndexes writes it anew, and after that the mark is allowed.
  EXPECT_EQ(FileSize(File(".qelgcl")), -1);
  db->RecalcIndexes();
  Reopen();
  EXPECT_TRUE(OpenedClean(*db));
  // a header behind the identifiers in use
  db->SetDBName("");
  ::unlink(File(".qelgcl").c_str());
  // The header says 3 while ten identifiers are in use. The open corrects the number in memory,
  // but until a change writes the header there is no mark.
  Patch(".qelgdd", 0, LE32(3));
  Open();
  Reopen();
  EXPECT_FALSE(OpenedClean(*db));
  EXPECT_EQ(db->Data(Town("x", 0, 0)).ItemId, 11);
  Reopen();
  EXPECT_TRUE(OpenedClean(*db));
}

// Whatever changes the files after a clean close, without knowing the mark
// (another program, an older build, a copy put back), the next open sees it
// and checks everything.
TEST_F(GeoDB, AStaleMarkIsNeverTrusted) {
  Open();
  for (int i = 0; i < 20; ++i) Town("t" + std::to_string(i), static_cast<float>(i % 5), static_cast<float>(i));
  River("r", kRiver);
  const std::string listing = Listing(*db);
  db->SetDBName("");
  const std::string saved = Snapshot(dir, "world");
  std::map<std::string, std::string> files;
  for (const char* e : kExt) files[e] = dir.Read(std::string("world") + e);
  const std::string mark = dir.Read("world.qelgcl");
  // Puts the seven files back but not the mark. That is why each case opens and closes once more
  // before it makes its change.
  auto restore = [&] {
    for (const auto& [e, bytes] : files) dir.Make("world" + e, bytes);
  };
  // each case changes the files right after a clean close, within the same
  // tick of the clock as the close's own writes
  const struct {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"index records swapped in place",
       [&] {
         std::string ix = files[".qelgi3"];
         // Exchanges the first record with the eighth, leaving the size of the file the same.
         std::swap_ranges(ix.begin(), ix.begin() + 8, ix.begin() + 8 * 7);
         Patch(".qelgi3", 0, ix);
       }},
      {"a lower highest identifier", [&] { Patch(".qelgdd", 0, LE32(2)); }},
      {"a summary record rewritten as it was", [&] { Patch(".qelgds", 120, files[".qelgds"].substr(120, 120)); }},
      {"a file put back by a copy",
       [&] {
         // Gives the new file the same bytes, size and times as the old one, so it takes more than
         // these to notice the exchange.
         struct stat st;
         ::stat(File(".qelgi0").c_str(), &st);
         ::unlink(File(".qelgi0").c_str());
         dir.Make("world.qelgi0", files[".qelgi0"]);
         const struct timespec t[2] = {st.st_atim, st.st_mtim};
         ::utimensat(AT_FDCWD, File(".qelgi0").c_str(), t, 0);
       }},
      {"times set back", [&] { ::utimensat(AT_FDCWD, File(".qelgds").c_str(), nullptr, 0); }},
      {"the mark's bytes damaged", [&] { dir.Make("world.qelgcl", mark.substr(0, 100) + "x" + mark.substr(101)); }},
      {"the mark cut short", [&] { dir.Make("world.qelgcl", mark.substr(0, 479)); }},
  };
  for (const auto& c : cases) {
    restore();
    Open();
    Reopen();  // a clean close now
    ASSERT_TRUE(OpenedClean(*db)) << c.what;
    db->SetDBName("");
    c.change();
    Open();
    EXPECT_FALSE(OpenedClean(*db)) << c.what;
    Listing(*db);  // the indices agree with the summary
    const int32_t e = Town("new", 0, 0);
    // With the lowered number in the header, a trusting open would give the new town an identifier
    // already in use.
    for (int32_t i = 1; i < e; ++i) EXPECT_NE(db->Data(i).ItemId, db->Data(e).ItemId) << c.what;
    db->SetDBName("");
  }
  restore();
  Open();
  EXPECT_EQ(Listing(*db), listing);
  (void)saved;
}

// The index of names goes to B.qelgnm with the mark, so that the first
// search by name after a clean close reads a few records, not all.
TEST_F(GeoDB, TheIndexOfNamesIsKeptWithTheMark) {
  Open();
  for (int i = 0; i < 50; ++i) Town("Town " + std::to_string(i % 20), 1, 1);
  db->SetDBName("");
  EXPECT_EQ(FileSize(File(".qelgnm")), -1);  // no search by name, no index of names
  Open();
  // The names repeat after 20, so Town 3 is at entries 4, 24 and 44, and the lowest is the answer.
  EXPECT_EQ(db->SearchData("TOWN 3"), 4);
  db->SetDBName("");
  EXPECT_EQ(FileSize(File(".qelgnm")), 50 * 8);
  Open();
  EXPECT_TRUE(detail::TGeoDBState::Of(*db).NamesFromFile);
  // Town 7 is at entries 8, 28 and 48. From 9 on the first is 28.
  EXPECT_EQ(db->SearchData("town 7", gitTown, 9, 1), 28);
  EXPECT_EQ(db->SearchData("town 77"), 0);
  // changes keep it in step and it is written again
  db->DeleteData(4);
  Town("Town 3", 2, 2);
  db->ReplaceTown(1, "Town 3", 0, 0, {0, 0}, 0, 1, 0);
  EXPECT_EQ(db->SearchData("town 3"), 1);
  db->SetDBName("");
  Open();
  EXPECT_TRUE(detail::TGeoDBState::Of(*db).NamesFromFile);
  for (const char* n : {"Town 3", "town 0", "Town 19", "x"}) EXPECT_EQ(db->SearchData(n), ScanByName(*db, n, -1, 1, 0)) << n;
  EXPECT_EQ(db->SearchData("Town 3", gitTown, 2, 1), ScanByName(*db, "Town 3", gitTown, 2, 1));
  // a changed index of names makes the mark stale
  db->SetDBName("");
  std::string names = dir.Read("world.qelgnm");
  std::swap_ranges(names.begin(), names.begin() + 8, names.begin() + 16);
  Patch(".qelgnm", 0, names);
  Open();
  // The mark covers the file of names as well. The open drops both, and the searches below work
  // from an index built anew.
  EXPECT_FALSE(OpenedClean(*db));
  EXPECT_FALSE(detail::TGeoDBState::Of(*db).NamesFromFile);
  for (const char* n : {"Town 3", "town 0", "Town 19"}) EXPECT_EQ(db->SearchData(n), ScanByName(*db, n, -1, 1, 0)) << n;
}

// Files changed under a mark that still holds (within the tick of the
// close, with the clock set back): a record number in an index file at or
// beyond the summary's count is never used.  The first one read, by a
// search on file, by loading the index whole or by a change, makes the
// database check everything as an open without the mark does; nothing is
// written for it.
TEST_F(GeoDB, RecordNumbersBeyondTheSummaryUnderAMarkThatHolds) {
  const TNoSync noSync;
  // With 41 records in slots 0 to 40 the middle one is 20. As 41 is prime, multiplying by 17 or 23
  // only mixes the order, and slot 20 has the key 20 in each of the four coordinate indices.
  constexpr int32_t kN = 41;
  constexpr int64_t kSlot = 20;  // the first slot a binary search reads
  Open();
  // keys that are permutations of 0..40, so that every index has one order
  for (int32_t i = 0; i < kN; ++i)
    Town("t" + std::to_string(i), static_cast<float>(i * 17 % kN), static_cast<float>(i * 23 % kN));
  EXPECT_EQ(db->SearchData("t3"), 4);  // the index of names goes to file too
  // Set before the files are saved, so that the same call in underTheMark counts as a change but
  // leaves the header as it was.
  db->SetRevision(1);
  const std::string listing = Listing(*db);
  db->ExportDataDebug(dir.Path("good.txt"));
  db->SetDBName("");
  std::map<std::string, std::string> good;
  for (const char* e : kExt) good[e] = dir.Read(std::string("world") + e);
  good[".qelgnm"] = dir.Read("world.qelgnm");
  // A record on file is the key and then the record number, hence the 4. The number counts from 0,
  // so entry numbers are one higher.
  const int32_t namedAtSlot = detail::LoadI32(reinterpret_cast<const uint8_t*>(good[".qelgnm"].data()) + 8 * kSlot + 4);

  // The closed files with the record number of slot 20 of one of them set to
  // Value, under a mark that holds: a session's change makes its close
  // write the mark again, for the files as they stand then.
  auto underTheMark = [&](const std::string& ext, int32_t value) {
    for (const auto& [e, bytes] : good) dir.Make("world" + e, bytes);
    Open();
    // The search makes the session build the index of names, which the close then writes beside
    // the mark.
    EXPECT_EQ(db->SearchData("t3"), 4);
    db->SetDBName("");
    Open();
    ASSERT_TRUE(detail::TGeoDBState::Of(*db).NamesFromFile);
    db->SetRevision(1);
    // The order matters: the revision takes the old mark away, then the file is altered, and only
    // then does the close write a mark, which fits the altered file. Altered after the close, the
    // file would make the mark stale.
    Patch(ext.c_str(), 8 * kSlot + 4, LE32(value));
    db->SetDBName("");
    Open();
    ASSERT_TRUE(OpenedClean(*db));
  };
  // a search that reads slot 20 on file first, and its answer
  const std::map<std::string, std::function<void()>> search = {
      {".qelgi0", [&] { EXPECT_EQ(db->SearchForItemID(21), 21); }},
      {".qelgi1", [&] { EXPECT_EQ(db->Data(db->IxLatLow(db->GetClosestLatLowIx(20)).index).LatLow, 20); }},
      {".qelgi2", [&] { EXPECT_EQ(db->Data(db->IxLatHigh(db->GetClosestLatHighIx(20)).index).LatHigh, 20); }},
      {".qelgi3", [&] { EXPECT_EQ(db->Data(db->IxLongLow(db->GetClosestLongLowIx(20)).index).LongLow, 20); }},
      {".qelgi4", [&] { EXPECT_EQ(db->Data(db->IxLongHigh(db->GetClosestLongHighIx(20)).index).LongHigh, 20); }},
      {".qelgnm", [&] { EXPECT_EQ(db->SearchData("t" + std::to_string(namedAtSlot)), namedAtSlot + 1); }},
  };
  for (const auto& [ext, first] : search) {
    // The first value lies just past the last record, 40. The second is the largest integer, which
    // times the record size of 120 no longer fits into 32 bits.
    for (const int32_t value : {kN, 2147483647}) {
      const std::string where = ext + " " + std::to_string(value);
      // a search on file, and the listing that loads the indices whole
      underTheMark(ext, value);
      const std::string seven = Snapshot(dir, "world"), mark = dir.Read("world.qelgcl") + dir.Read("world.qelgnm");
      first();
      EXPECT_EQ(Listing(*db), listing) << where;
      for (int32_t i = 0; i < kN; i += 5) EXPECT_EQ(db->SearchData("T" + std::to_string(i)), i + 1) << where;
      // The wrong number was noticed and the right answers given, yet no file has changed, neither
      // the mark nor the index of names.
      EXPECT_EQ(Snapshot(dir, "world") + dir.Read("world.qelgcl") + dir.Read("world.qelgnm"), seven + mark) << where;
      // closing writes a mark (with the index of names) only where the
      // indices on file proved right, as after an open that checked
      db->SetDBName("");
      EXPECT_EQ(Snapshot(dir, "world"), seven) << where;
      Open();
      EXPECT_EQ(Listing(*db), listing) << where;
      db->SetDBName("");
      // the listing for debugging loads the indices whole first
      underTheMark(ext, value);
      db->ExportDataDebug(dir.Path("got.txt"));
      EXPECT_EQ(dir.Read("got.txt"), dir.Read("good.txt")) << where;
      // a change needs them whole, and writes them as they are
      underTheMark(ext, value);
      // A change writes the indices back, so they must be put right first. After the reopening the
      // mark holds for files that are correct.
      EXPECT_EQ(Town("new", 50, 50), kN + 1) << where;
      EXPECT_EQ(db->SearchData("t" + std::to_string(namedAtSlot)), namedAtSlot + 1) << where;
      const std::string changed = Listing(*db);
      Reopen();
      EXPECT_TRUE(OpenedClean(*db)) << where;
      EXPECT_EQ(Listing(*db), changed) << where;
      db->SetDBName("");
    }
  }
}

// A mark that cannot be taken away would outlive the change: the change
// fails before it writes anything.
TEST_F(GeoDB, AMarkThatCannotBeRemovedStopsTheChange) {
  Open();
  Town("a", 1, 1);
  db->SetDBName("");
  ::unlink(File(".qelgcl").c_str());
  ::mkdir(File(".qelgcl").c_str(), 0755);
  // A folder with something in it takes the place of the mark, so it cannot be removed like a
  // file.
  dir.Make("world.qelgcl/x", "x");
  Open();
  EXPECT_FALSE(OpenedClean(*db));
  const std::string before = Snapshot(dir, "world");
  EXPECT_THROW(Town("b", 2, 2), EInOutError);
  EXPECT_THROW(db->DeleteData(1), EInOutError);
  // The failed calls left neither files nor memory changed: the entry count is still 1.
  EXPECT_EQ(Snapshot(dir, "world"), before);
  EXPECT_EQ(db->NumEntries(), 1);
  db->SetDBName("");  // and no mark is made
  ::unlink(File(".qelgcl/x").c_str());
  ::rmdir(File(".qelgcl").c_str());
  Open();
  EXPECT_FALSE(OpenedClean(*db));
  EXPECT_EQ(Town("b", 2, 2), 2);
}

TEST_F(GeoDB, AMarkWrittenByASecondComponentIsNotTrustedAfterTheFirstWrites) {
  Open();
  Town("a", 1, 1);
  Reopen();
  ASSERT_TRUE(OpenedClean(*db));
  Town("b", 2, 2);  // the mark goes
  {
    TGeoDB reader(nullptr);
    reader.SetDBName(Base());
  }  // and comes back when the reader closes
  EXPECT_EQ(FileSize(File(".qelgcl")), 480);
  // The first component has already removed the mark once. It has to do so again before this
  // write, since the reader has put a new one there.
  Town("c", 3, 3);
  db->DeleteData(1);
  TGeoDB other(nullptr);
  other.SetDBName(Base());
  EXPECT_FALSE(OpenedClean(other));
  EXPECT_EQ(Listing(other), Listing(*db));
}

TEST_F(GeoDB, BadBytesInTheFiles) {
  Open();
  River("r", kRiver);
  Blob("b", "0123456789");
  Town("t", 5, 5);
  db->SetDBName("");
  const std::string gds = dir.Read("world.qelgds"), gdd = dir.Read("world.qelgdd");
  auto reset = [&] {
    dir.Make("world.qelgds", gds);
    dir.Make("world.qelgdd", gdd);
  };
  // The targets start with content of their own, so that a partly read result would show.
  TgdbPolygon keep = {{9, 9}};
  TMetaInfo m;
  TMemoryStream s;
  s.WriteBuffer("keep", 4);
  char buf[64];

  // counts and offsets beyond the data file: code 100, the targets untouched
  const struct {
    // Positions within the summary: those below 120 belong to the river's record, the others to
    // the BLOB's.
    int64_t at;
    int32_t value;
  } beyond[] = {{112, 1 << 30}, {112, -1}, {76, 1 << 30}, {120 + 112, 1 << 29}, {120 + 112, -5}, {120 + 76, 1 << 30}};
  for (const auto& b : beyond) {
    reset();
    Patch(".qelgds", b.at, LE32(b.value));
    Open();
    const std::string before = Snapshot(dir, "world");
    try {
      if (b.at < 120)
        db->RetrievePolygon(1, keep);
      else
        db->RetrieveBLOB(2, m, s);
      ADD_FAILURE() << b.at;
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.ErrorCode(), 100);
    }
    if (b.at >= 120) {
      // buf has only 64 bytes while the call claims up to 1 << 30. The entry must therefore be
      // checked against the data file before a single byte is copied.
      EXPECT_THROW(db->RetrieveBLOB(2, m, buf, b.value > 0 ? b.value : 64), EInOutError);
      EXPECT_THROW(db->RetrieveBLOB(2, dir.Path("out.bin"), m), EInOutError);
      // The collection stops at the same bad entry and takes its unfinished data file away again.
      EXPECT_THROW(db->GarbageCollection(), EInOutError);
      EXPECT_EQ(FileSize(File(".qelgdd~")), -1);
    }
    EXPECT_EQ(keep.size(), 1u);
    EXPECT_EQ(s.Size(), 4);
    EXPECT_EQ(FileSize(dir.Path("out.bin")), -1);
    EXPECT_EQ(Snapshot(dir, "world"), before);
    db->SetDBName("");
  }

  // texts of any bytes, kinds beyond the table
  reset();
  Patch(".qelgds", 4, std::string(1, '\xFF'));
  Patch(".qelgds", 120 + 4, std::string(1, '\0') + "\x80\x81");
  Patch(".qelgds", 240 + 108, std::string(1, '\xC8'));
  Patch(".qelgdd", 8, std::string(1, '\xFF'));
  Open();
  // A length byte of 255 is cut to the 59 bytes a name can have, and to 63 for the description. A
  // length of 0 gives an empty name whatever bytes follow.
  EXPECT_EQ(db->Data(1).Name.size(), 59u);
  EXPECT_EQ(db->Data(2).Name, "");
  // The byte at 108 of the record holds the kind. 200 is no known kind, so the entry stays
  // readable as undefined and has no polygon.
  EXPECT_EQ(db->Data(3).ItemKind, gitUndefined);
  EXPECT_EQ(db->Description().size(), 63u);
  EXPECT_FALSE(db->RetrievePolygon(3, keep));
  EXPECT_EQ(db->SearchData(db->Data(1).Name), 1);
  db->SetDBName("");

  // a data file shorter than its header; a summary cut inside a record
  reset();
  // One byte short of the 260-byte header. Opening fails with code 100 and does not fill the file
  // up.
  dir.Make("world.qelgdd", gdd.substr(0, 259));
  const std::string before = Snapshot(dir, "world");
  try {
    Open();
    ADD_FAILURE();
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode(), 100);
  }
  EXPECT_EQ(Snapshot(dir, "world"), before);
  reset();
  dir.Make("world.qelgds", gds.substr(0, 300));
  Open();
  // 300 bytes are two whole records and half of a third. Only whole records count, and the next
  // addition is written at 240, which brings the file to 360.
  EXPECT_EQ(db->NumEntries(), 2);
  EXPECT_EQ(Town("new", 0, 0), 3);  // written over the cut record
  EXPECT_EQ(FileSize(File(".qelgds")), 360);
  EXPECT_EQ(db->Data(3).Name, "new");
}
