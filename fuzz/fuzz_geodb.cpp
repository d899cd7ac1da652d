// The geographic database on seven files of any content (summary, data file,
// five indices; a negative length leaves a file out): opening either fails
// with an input/output error or succeeds, and writes nothing either way;
// an open database has consistent indices, every payload read lies within
// the data file or is refused with code 100, and after a change the
// database reopens to the same content.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "qel/geo/Qel_geodb.h"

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
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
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
  // changes, then the database as reopened is the database as it was left
  try {
    if (ops & 1) db.AddTown("new", 0, 0, {1, 2}, 0, 0, 0);
    if (ops & 2) db.DeleteData(1 + ops % 3);
    if (ops & 4) db.ReplaceRiver(1, "r", {{1, 1}, {2, 2}}, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    if (ops & 8) db.GarbageCollection();
    if (ops & 16) db.SetLazyWrite(true), db.AddTown("lazy", 0, 0, {3, 4}, 0, 0, 0);
  } catch (const EInOutError& x) {
    FUZZ_CHECK(x.ErrorCode() == 100);  // a payload beyond the data file
  } catch (const EQELGeoDBError&) {
    // no identifiers left, a data file beyond 2 GiB
  }
  const std::string left = Content(db, static_cast<int64_t>(dir.Read("db.qelgdd").size()) + 4096);
  db.SetDBName("");
  db.SetDBName(dir.Path("db"));
  FUZZ_CHECK(Content(db, static_cast<int64_t>(dir.Read("db.qelgdd").size()) + 4096) == left);
  return 0;
}
