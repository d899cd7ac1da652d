// What the geographic database tests share: a database in a scratch folder,
// the files' bytes and sizes, a canonical listing of a database's content
// and a model of it to compare that listing with; syncs left out where they
// do not matter.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "qel/geo/Qel_geodb.h"
#include "qel/geo/detail/GeoDBFiles.h"
#include "qel/platform/tests/TempDir.h"

namespace geodbtest {

inline const char* const kExt[7] = {".qelgds", ".qelgdd", ".qelgi0", ".qelgi1", ".qelgi2", ".qelgi3", ".qelgi4"};

// Syncs do nothing while it lives, for tests that are not about what
// reaches the disk (they run many times faster).
struct TNoSync {
  int (*Was)(int, bool) = qel::detail::GeoDBSync;
  TNoSync() {
    qel::detail::GeoDBSync = [](int, bool) { return 0; };
  }
  ~TNoSync() { qel::detail::GeoDBSync = Was; }
};

// Size of a file, -1 when it is missing.
inline int64_t FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// The bytes of all seven files of base B (missing ones empty), to see that
// nothing was written.
inline std::string Snapshot(const TTempDir& dir, const std::string& base) {
  std::string all;
  for (const char* e : kExt) {
    all += std::to_string(FileSize(dir.Path(base + e))) + ":";
    all += dir.Read(base + e);
  }
  return all;
}

// One item as the tests describe it.
struct TItem {
  int32_t Id = 0;
  std::string Name;
  qel::TgdbItem Kind = qel::gitUndefined;
  float Box[4] = {0, 0, 0, 0};
  qel::TgdbPolygon Points;
  std::string Blob;

  std::string Key() const {
    std::string k = std::to_string(Id) + "|" + Name + "|" + std::to_string(Kind) + "|";
    for (float b : Box) k += std::to_string(b) + ",";
    // points and bytes by count and hash, to keep failure messages short
    return k + "|" + std::to_string(Points.size()) + "#" + Hash(Points.data(), Points.size() * sizeof(Points[0])) +
           "|" + std::to_string(Blob.size()) + "#" + Hash(Blob.data(), Blob.size());
  }
  static std::string Hash(const void* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const uint8_t*>(p)[i]) * 1099511628211ull;
    return std::to_string(h);
  }
};

// Everything a database holds, sorted by item identifier; also checks that
// every index is in order and names each entry once.
inline std::string Listing(qel::TGeoDB& db) {
  std::vector<std::string> items;
  const int32_t n = db.NumEntries();
  for (int32_t e = 1; e <= n; ++e) {
    const qel::TgdbData d = db.Data(e);
    TItem it;
    it.Id = d.ItemId;
    it.Name = d.Name;
    it.Kind = d.ItemKind;
    it.Box[0] = d.LatLow;
    it.Box[1] = d.LatHigh;
    it.Box[2] = d.LongLow;
    it.Box[3] = d.LongHigh;
    if (d.ItemKind == qel::gitBLOB) {
      qel::TMemoryStream s;
      qel::TMetaInfo m;
      EXPECT_TRUE(db.RetrieveBLOB(e, m, s));
      it.Blob.assign(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
    } else if (d.ItemKind != qel::gitTown) {
      EXPECT_TRUE(db.RetrievePolygon(e, it.Points));
    }
    items.push_back(it.Key());
  }
  std::sort(items.begin(), items.end(), [](const std::string& a, const std::string& b) {
    return std::stoll(a.substr(0, a.find('|'))) < std::stoll(b.substr(0, b.find('|')));
  });
  // the indices
  std::vector<int> seen(5 * static_cast<size_t>(n), 0);
  for (int32_t i = 1; i <= n; ++i) {
    const qel::TIxItemIDRec r = db.IxItemID(i);
    EXPECT_EQ(db.Data(r.index).ItemId, r.ItemID);
    if (i > 1) {
      EXPECT_LT(db.IxItemID(i - 1).ItemID, r.ItemID);
    }
    ++seen[static_cast<size_t>(r.index - 1)];
    const qel::TIxLLRec ll[4] = {db.IxLatLow(i), db.IxLatHigh(i), db.IxLongLow(i), db.IxLongHigh(i)};
    for (int k = 0; k < 4; ++k) {
      const qel::TgdbData d = db.Data(ll[k].index);
      const float want[4] = {d.LatLow, d.LatHigh, d.LongLow, d.LongHigh};
      EXPECT_EQ(std::memcmp(&want[k], &ll[k].LLValue, 4), 0);
      ++seen[static_cast<size_t>(n) * (k + 1) + static_cast<size_t>(ll[k].index - 1)];
    }
    if (i > 1) {
      EXPECT_LE(db.IxLatLow(i - 1).LLValue, ll[0].LLValue);
      EXPECT_LE(db.IxLongHigh(i - 1).LLValue, ll[3].LLValue);
    }
  }
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int c) { return c == 1; }));
  std::string all;
  for (const auto& s : items) all += s + "\n";
  return all;
}

inline std::string Listing(const std::map<int32_t, TItem>& model) {
  std::string all;
  for (const auto& [id, it] : model) all += it.Key() + "\n";
  return all;
}

}  // namespace geodbtest
