// The geographic database changed under a mark of a clean close that still
// holds (what a change within the tick of the close, with the clock set
// back, leaves): a database of towns, rivers and BLOBs is made and closed
// cleanly with its index of names, then opened, changed (the revision) and,
// before it closes again, its files are overwritten in place from the input,
// so that the new mark describes the changed files.  Opened again, it trusts
// them; searches, reads and the debugging listing never use a record number
// outside 1..NumEntries, fail only with an input/output error of code 100
// (a payload beyond the data file), and write nothing; a change afterwards
// and a reopening keep all of that.
//
// Input: a byte for the number of items (1..48), a byte that seeds their
// kinds, names and places, then patches, each a byte naming the file
// (summary, data, indices 0-4, index of names), a 32-bit offset (taken
// modulo the file's size), a length byte (0..8) and the bytes.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "qel/geo/Qel_geodb.h"
#include "qel/geo/detail/GeoDBFiles.h"

using namespace qel;

namespace {

const char* const kExt[8] = {".qelgds", ".qelgdd", ".qelgi0", ".qelgi1", ".qelgi2", ".qelgi3", ".qelgi4", ".qelgnm"};

std::string AllFiles(const TTempDir& dir) {
  std::string all;
  for (const char* e : kExt) all += dir.Read(std::string("db") + e) + "|";
  return all + dir.Read("db.qelgcl");
}

void Patch(const std::string& path, uint32_t at, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  const off_t size = ::lseek(fd, 0, SEEK_END);
  if (size > 0) {
    const auto off = static_cast<off_t>(at % static_cast<uint64_t>(size));
    const size_t n = std::min(bytes.size(), static_cast<size_t>(size - off));
    FUZZ_CHECK(::pwrite(fd, bytes.data(), n, off) == static_cast<ssize_t>(n));
  }
  ::close(fd);
}

bool InRange(int32_t e, int32_t n) { return e >= 1 && e <= n; }

// Every search and read an application makes; what they answer stays
// within the database.
void Use(TGeoDB& db, const TTempDir& dir) {
  const int32_t n = db.NumEntries();
  for (int32_t i = 1; i <= n; ++i) {
    const TgdbData d = db.Data(i);
    // an index whose keys changed under the mark may point at another entry
    const int32_t byId = db.SearchForItemID(d.ItemId);
    FUZZ_CHECK(byId == 0 || InRange(byId, n));
    const int32_t byName = db.SearchData(d.Name);
    FUZZ_CHECK(byName == 0 || (InRange(byName, n) && SameText(db.Data(byName).Name, d.Name)));
    const int32_t near = db.GetClosestLatLowIx(d.LatLow) + db.GetClosestLongHighIx(d.LongHigh) +
                         db.GetClosestLatHighIx(d.LatHigh) + db.GetClosestLongLowIx(d.LongLow);
    FUZZ_CHECK(near >= 4 && near <= 4 * (n + 1));
    FUZZ_CHECK(InRange(db.IxItemID(i).index, n) && InRange(db.IxLatLow(i).index, n) &&
               InRange(db.IxLatHigh(i).index, n) && InRange(db.IxLongLow(i).index, n) &&
               InRange(db.IxLongHigh(i).index, n));
    TgdbPolygon p;
    TMetaInfo m;
    TMemoryStream s;
    try {
      db.RetrievePolygon(i, p);
      db.RetrieveBLOB(i, m, s);
      db.GetMetaInfo(i, m);
    } catch (const EInOutError& x) {
      FUZZ_CHECK(x.ErrorCode() == 100);
    }
  }
  // the listing's index sections (after the entries, whose names may hold
  // any bytes) name entries 1..n only
  db.ExportDataDebug(dir.Path("list.txt"));
  const std::string list = dir.Read("list.txt");
  const std::string first = "\r\nIndex ItemID: position;ItemID;entry\r\n";
  FUZZ_CHECK(list.rfind(first) != std::string::npos);
  for (size_t at = list.rfind(first) + first.size(); at < list.size();) {
    const size_t end = list.find("\r\n", at);
    const std::string line = list.substr(at, end - at);
    at = end + 2;
    if (line.rfind("Index ", 0) == 0) continue;
    int64_t entry = 0;
    std::from_chars(line.data() + line.rfind(';') + 1, line.data() + line.size(), entry);
    FUZZ_CHECK(entry >= 1 && entry <= n);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  detail::GeoDBSync = [](int, bool) { return 0; };  // syncs only cost time here
  qelfuzz::TInput in(Data, Size);
  const int items = in.Small(1, 48);
  uint32_t seed = in.Byte() + 1u;
  auto next = [&seed](uint32_t m) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % m;
  };
  TTempDir dir;
  const std::string base = dir.Path("db");
  {
    TGeoDB db(nullptr);
    db.SetDBName(base);
    for (int i = 0; i < items; ++i) {
      const std::string name = "n" + std::to_string(next(7));
      const float lat = static_cast<float>(next(181)) - 90, lon = static_cast<float>(next(361)) - 180;
      switch (next(3)) {
        case 0:
          db.AddTown(name, 0, 0, {lat, lon}, 0, 0, 0);
          break;
        case 1:
          db.AddRiver(name, {{lat, lon}, {lat / 2, lon / 2}}, 0, 0, 0, 0, 0, 0, 0, 0, 0);
          break;
        default:
          db.AddBLOB(name, 0, 0, lat, lat, lon, lon, 0, 0, 0, {}, "bytes", 5);
      }
    }
    db.SearchData("n0");  // the index of names goes to file with the mark
    db.SetDBName("");
    db.SetDBName(base);
    FUZZ_CHECK(detail::TGeoDBState::Of(db).NamesFromFile);
    db.SetRevision(1);  // a change: the close writes the mark for the files as they stand then
    while (in.Left() > 0) {
      const int file = in.Byte() % 8;
      const uint32_t at = static_cast<uint32_t>(in.Int32());
      const std::string_view bytes = in.Take(in.Byte() % 9);
      Patch(base + kExt[file], at, bytes);
    }
  }
  const std::string files = AllFiles(dir);
  TGeoDB db(nullptr);
  db.SetDBName(base);
  FUZZ_CHECK(detail::TGeoDBState::Of(db).MarkValid);
  Use(db, dir);
  FUZZ_CHECK(AllFiles(dir) == files);
  try {
    db.AddTown("new", 0, 0, {1, 2}, 0, 0, 0);
    db.DeleteData(1);
  } catch (const EQELGeoDBError&) {
    // no identifier left (a header changed to the last one)
  }
  Use(db, dir);
  db.SetDBName("");
  db.SetDBName(base);
  Use(db, dir);
  return 0;
}
