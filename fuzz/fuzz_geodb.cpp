// The geographic database on seven files of any content (summary, data file,
// five indices; a negative length leaves a file out): opening either fails
// with an input/output error or succeeds, and writes nothing either way;
// an open database has consistent indices, every payload read lies within
// the data file or is refused with code 100, and after a change the
// database reopens to the same content.  The first byte chooses the changes
// (bits 0-4) and may set the header's highest identifier to 2147483647 less
// 1 to 4 (bit 5, bits 6-7 the distance): every add hands out a positive
// identifier above all in the database and the header, or is refused with
// EQELGeoDBError and changes no file.  After the seven files may follow a
// mark of a clean close and an index of names (length and bytes each).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "qel/geo/Qel_geodb.h"
#include "qel/geo/detail/GeoDBFiles.h"

using namespace qel;

namespace {

const char* const kExt[7] = {".qelgds", ".qelgdd", ".qelgi0", ".qelgi1", ".qelgi2", ".qelgi3", ".qelgi4"};

// The files that exist, with their bytes.
std::string Snapshot(const TTempDir& dir, const std::vector<bool>& Which) {
  std::string all;
  for (int i = 0; i < 7; ++i)
    if (Which[static_cast<size_t>(i)]) all += "|" + dir.Read(std::string("db") + kExt[i]);
  return all;
}

// Every entry, its payload (or the refusal), the indices' order.
std::string Content(TGeoDB& db, int64_t DataSize) {
  std::string c;
  const int32_t n = db.NumEntries();
  for (int32_t e = 1; e <= n; ++e) {
    const TgdbData d = db.Data(e);
    c += std::to_string(d.ItemId) + d.Name + std::to_string(d.ItemKind) + ";";
    TgdbPolygon p;
    TMemoryStream s;
    TMetaInfo m;
    try {
      if (db.RetrievePolygon(e, p)) {
        FUZZ_CHECK(static_cast<int64_t>(p.size()) * 8 <= DataSize);
        c += std::to_string(p.size());
      }
      if (db.RetrieveBLOB(e, m, s)) {
        FUZZ_CHECK(s.Size() + 1024 <= DataSize);
        c += std::to_string(s.Size()) + m.Caption;
      }
    } catch (const EInOutError& x) {
      FUZZ_CHECK(x.ErrorCode() == 100);
      c += "refused";
    }
    c += "\n";
  }
  std::vector<int> seen(5 * static_cast<size_t>(n));
  for (int32_t i = 1; i <= n; ++i) {
    const TIxItemIDRec r = db.IxItemID(i);
    FUZZ_CHECK(r.index >= 1 && r.index <= n && db.Data(r.index).ItemId == r.ItemID);
    FUZZ_CHECK(i == 1 || db.IxItemID(i - 1).ItemID <= r.ItemID);
    ++seen[static_cast<size_t>(r.index - 1)];
    const TIxLLRec ll[4] = {db.IxLatLow(i), db.IxLatHigh(i), db.IxLongLow(i), db.IxLongHigh(i)};
    for (int k = 0; k < 4; ++k) {
      FUZZ_CHECK(ll[k].index >= 1 && ll[k].index <= n);
      ++seen[static_cast<size_t>(n) * (k + 1) + static_cast<size_t>(ll[k].index - 1)];
    }
  }
  FUZZ_CHECK(std::all_of(seen.begin(), seen.end(), [](int v) { return v == 1; }));
  // the index of names finds what a scan of the entries finds
  for (int32_t e = 1; e <= n; ++e) {
    const std::string name = db.Data(e).Name;
    int32_t first = 1;
    while (!SameText(db.Data(first).Name, name)) ++first;
    FUZZ_CHECK(db.SearchData(name) == first);
  }
  return c;
}

// All seven files, missing ones as "-".
std::string AllFiles(const TTempDir& dir) {
  std::string all;
  for (const char* e : kExt) {
    const std::string name = std::string("db") + e;
    all += (std::filesystem::exists(dir.Path(name)) ? dir.Read(name) : std::string("-")) + "|";
  }
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  detail::GeoDBSync = [](int, bool) { return 0; };  // syncs only cost time here
  qelfuzz::TInput in(Data, Size);
  const uint8_t ops = in.Byte();
  TTempDir dir;
  std::vector<bool> given(7);
  for (int i = 0; i < 7; ++i) {
    const int32_t len = in.Int32();
    const std::string_view bytes = in.Take(len < 0 ? 0 : static_cast<size_t>(len));
    given[static_cast<size_t>(i)] = len >= 0;
    if (len >= 0) dir.Make(std::string("db") + kExt[i], bytes);
  }
  // a mark of a clean close and an index of names of any bytes: never
  // trusted for files they were not written for
  for (const char* e : {".qelgcl", ".qelgnm"}) {
    const int32_t len = in.Int32();
    if (len > 0) dir.Make(std::string("db") + e, in.Take(static_cast<size_t>(len)));
  }
  if ((ops & 32) && given[1]) {
    // the header's highest identifier close to the last one there is
    std::string gdd = dir.Read("db.qelgdd");
    const uint32_t highest = 2147483647u - 1 - (ops >> 6);
    for (size_t b = 0; b < 4 && b < gdd.size(); ++b) gdd[b] = static_cast<char>(highest >> (8 * b));
    dir.Make("db.qelgdd", gdd);
  }
  const std::string before = Snapshot(dir, given);
  const int64_t dataSize = static_cast<int64_t>(dir.Read("db.qelgdd").size());
  TGeoDB db(nullptr);
  try {
    db.SetDBName(dir.Path("db"));
  } catch (const EInOutError&) {
    FUZZ_CHECK(Snapshot(dir, given) == before);
    FUZZ_CHECK(db.DBName().empty());
    return 0;
  }
  Content(db, dataSize);
  FUZZ_CHECK(Snapshot(dir, given) == before);
  FUZZ_CHECK(db.NumEntries() * 120 <= static_cast<int64_t>(dir.Read("db.qelgds").size()));
  // Identifiers: an add hands out one above every identifier there is (in
  // the entries and in the header as read from the file), or is refused and
  // changes nothing.
  int64_t highest = -1;
  for (int32_t e = 1; e <= db.NumEntries(); ++e) highest = std::max<int64_t>(highest, db.Data(e).ItemId);
  if (dir.Read("db.qelgdd").size() >= 260) highest = std::max<int64_t>(highest, ReadSystemInformation(dir.Path("db")).HighestID);
  std::set<int32_t> added;
  auto add = [&](auto&& how) {
    const std::string files = AllFiles(dir);
    const int32_t n = db.NumEntries();
    int32_t e;
    try {
      e = how();
    } catch (const EQELGeoDBError&) {
      FUZZ_CHECK(highest >= 2147483647);
      FUZZ_CHECK(db.NumEntries() == n && AllFiles(dir) == files);
      throw;
    }
    FUZZ_CHECK(e == n + 1 && db.NumEntries() == e);
    const int32_t id = db.Data(e).ItemId;
    FUZZ_CHECK(id > 0 && id > highest);
    highest = id;
    added.insert(id);
  };
  // changes, then the database as reopened is the database as it was left
  try {
    if (ops & 1) add([&] { return db.AddTown("new", 0, 0, {1, 2}, 0, 0, 0); });
    if (ops & 2) {
      const int32_t e = 1 + ops % 3;
      if (e <= db.NumEntries()) added.erase(db.Data(e).ItemId);
      db.DeleteData(e);
    }
    if (ops & 4) db.ReplaceRiver(1, "r", {{1, 1}, {2, 2}}, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    if (ops & 8) db.GarbageCollection();
    if (ops & 16) {
      db.SetLazyWrite(true);
      add([&] { return db.AddTown("lazy", 0, 0, {3, 4}, 0, 0, 0); });
      add([&] { return db.AddRiver("lazy river", {{5, 6}}, 0, 0, 0, 0, 0, 0, 0, 0, 0); });
    }
    if (ops & 32) {
      add([&] { return db.AddTown("last", 0, 0, {1, 2}, 0, 0, 0); });
      add([&] { return db.AddBLOB("blob", 0, 0, 0, 0, 0, 0, 0, 0, 0, {}, "b", 1); });
    }
  } catch (const EInOutError& x) {
    FUZZ_CHECK(x.ErrorCode() == 100);  // a payload beyond the data file
  } catch (const EQELGeoDBError&) {
    // no identifiers left, a data file beyond 2 GiB
  }
  // each identifier handed out names one entry
  for (int32_t id : added) {
    int count = 0;
    for (int32_t e = 1; e <= db.NumEntries(); ++e) count += db.Data(e).ItemId == id;
    FUZZ_CHECK(count == 1 && db.Data(db.SearchForItemID(id)).ItemId == id);
  }
  const std::string left = Content(db, static_cast<int64_t>(dir.Read("db.qelgdd").size()) + 4096);
  db.SetDBName("");
  db.SetDBName(dir.Path("db"));  // cleanly closed now, unless a change failed
  FUZZ_CHECK(Content(db, static_cast<int64_t>(dir.Read("db.qelgdd").size()) + 4096) == left);
  return 0;
}
