// The geographic database with 10^6 towns, each beside its yardstick (run
// with TMPDIR=/dev/shm to leave the disk out):
//   adding them with LazyWrite (indices written once at the end) beside
//     writing the same 120-byte records through one buffered stream, and
//     beside one write call per record: every add must put its record into
//     the file before it returns, so that a killed process keeps it;
//   opening the database after a clean close and its first search (the
//     first town at or north of a latitude) beside SQLite opening a table of
//     the same towns with an index on the latitude and running that query;
//     the same with a search by name as the first (it builds the index of
//     names from every summary record);
//   opening after an end that was not clean (summary and indices read,
//     every index checked against the summary) beside reading the five index
//     files' bytes, and beside reading every byte that opening has to read;
//   searches by name, each beside SQLite's indexed query prepared once and
//     run within a read transaction;
//   10^6 searches by latitude beside std::lower_bound over the same keys.
// SQLite (libsqlite3-dev) is a yardstick only; without it those benchmarks
// are left out.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "qel/geo/Qel_geodb.h"
#include "qel/geo/detail/GeoDBFiles.h"

#ifdef QEL_BENCH_SQLITE
#include <sqlite3.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace qel;

constexpr int kTowns = 1000000;

struct TBenchDir {
  TBenchDir() {
    std::string tmpl = (fs::temp_directory_path() / "qel_bench_XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    Dir = tmpl;
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> lat(-90, 90), lon(-180, 180);
    for (int i = 0; i < kTowns; ++i) Towns.push_back({lat(rng), lon(rng)});
  }
  ~TBenchDir() {
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }
  void Remove(const std::string& base) const {
    for (const char* e : {".qelgds", ".qelgdd", ".qelgi0", ".qelgi1", ".qelgi2", ".qelgi3", ".qelgi4"})
      std::remove((base + e).c_str());
  }
  std::string Dir;
  std::vector<TSCoords> Towns;
};

const TBenchDir& Bench() {
  static TBenchDir b;
  return b;
}

void AddTowns(const std::string& base) {
  TGeoDB db(nullptr);
  db.SetDBName(base);
  db.SetLazyWrite(true);
  const auto& towns = Bench().Towns;
  for (int i = 0; i < kTowns; ++i) db.AddTown("Town " + std::to_string(i), 45000, 0, towns[static_cast<size_t>(i)], 0, 1, 0);
  db.SetLazyWrite(false);
}

// The database the opening and search benchmarks use, made once.
const std::string& Database() {
  static const std::string base = [] {
    const std::string b = Bench().Dir + "/towns";
    AddTowns(b);
    return b;
  }();
  return base;
}

// The summary records of the towns, as the database writes them.
std::vector<detail::TRawRec> Records() {
  std::vector<detail::TRawRec> recs(kTowns);
  for (int i = 0; i < kTowns; ++i) {
    TgdbData d;
    d.ItemId = i + 1;
    d.Name = "Town " + std::to_string(i);
    d.LatLow = d.LatHigh = Bench().Towns[static_cast<size_t>(i)].Latit;
    d.LongLow = d.LongHigh = Bench().Towns[static_cast<size_t>(i)].Longit;
    d.ItemKind = gitTown;
    detail::EncodeRecord(d, recs[static_cast<size_t>(i)].data());
  }
  return recs;
}

void BM_AddTownsLazyWrite(benchmark::State& state) {
  const std::string base = Bench().Dir + "/add";
  for (auto _ : state) {
    state.PauseTiming();
    Bench().Remove(base);
    state.ResumeTiming();
    AddTowns(base);
  }
  state.SetItemsProcessed(state.iterations() * kTowns);
}
BENCHMARK(BM_AddTownsLazyWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The records encoded as adding does, written through one buffered stream.
void BM_WriteRecordsBufferedStream(benchmark::State& state) {
  const std::string name = Bench().Dir + "/stream.bin";
  for (auto _ : state) {
    state.PauseTiming();
    const std::vector<detail::TRawRec> recs = Records();
    state.ResumeTiming();
    FILE* f = std::fopen(name.c_str(), "wb");
    for (const auto& r : recs) std::fwrite(r.data(), r.size(), 1, f);
    std::fclose(f);
  }
  state.SetItemsProcessed(state.iterations() * kTowns);
}
BENCHMARK(BM_WriteRecordsBufferedStream)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The floor of adding that keeps every record a killed process returned:
// one write call per record.
void BM_WriteRecordsOneCallEach(benchmark::State& state) {
  const std::string name = Bench().Dir + "/calls.bin";
  for (auto _ : state) {
    state.PauseTiming();
    const std::vector<detail::TRawRec> recs = Records();
    state.ResumeTiming();
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (size_t i = 0; i < recs.size(); ++i)
      if (::pwrite(fd, recs[i].data(), recs[i].size(), static_cast<off_t>(i * recs[i].size())) != 120) std::abort();
    ::close(fd);
  }
  state.SetItemsProcessed(state.iterations() * kTowns);
}
BENCHMARK(BM_WriteRecordsOneCallEach)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

std::vector<double> Probes();

// The first town at or north of latitude v: its entry number.
int32_t FirstNorthOf(TGeoDB& db, double v) {
  const int32_t at = db.GetClosestLatLowIx(v);
  return at > db.NumEntries() ? 0 : db.IxLatLow(at).index;
}

std::string ProbeName(size_t i) {
  // every tenth name is not in the database
  return i % 10 == 9 ? "Town x" + std::to_string(i) : "town " + std::to_string((i * 7919) % kTowns);
}

void BM_OpenCleanAndFirstSearch(benchmark::State& state) {
  const std::string base = Database();
  const std::vector<double> probes = Probes();
  size_t i = 0;
  for (auto _ : state) {
    TGeoDB db(nullptr);
    db.SetDBName(base);
    benchmark::DoNotOptimize(FirstNorthOf(db, probes[i++ % probes.size()]));
  }
}
BENCHMARK(BM_OpenCleanAndFirstSearch)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

void BM_OpenCleanAndFirstSearchByName(benchmark::State& state) {
  const std::string base = Database();
  size_t i = 0;
  for (auto _ : state) {
    TGeoDB db(nullptr);
    db.SetDBName(base);
    benchmark::DoNotOptimize(db.SearchData(ProbeName(i++)));
  }
}
BENCHMARK(BM_OpenCleanAndFirstSearchByName)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// After a kill or a full disk there is no mark of a clean close.
void BM_OpenUnclean(benchmark::State& state) {
  const std::string base = Database();
  for (auto _ : state) {
    state.PauseTiming();
    std::remove((base + ".qelgcl").c_str());
    state.ResumeTiming();
    TGeoDB db(nullptr);
    db.SetDBName(base);
    benchmark::DoNotOptimize(db.NumEntries());
    state.PauseTiming();
    db.SetDBName("");  // puts the mark back
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenUnclean)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_SearchByName(benchmark::State& state) {
  TGeoDB db(nullptr);
  db.SetDBName(Database());
  benchmark::DoNotOptimize(db.SearchData("index built"));
  size_t i = 0;
  int64_t found = 0;
  std::vector<std::string> names(4096);
  for (size_t k = 0; k < names.size(); ++k) names[k] = ProbeName(k * 131 + 7);
  for (auto _ : state) found += db.SearchData(names[i++ & 4095]) > 0;
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SearchByName)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

#ifdef QEL_BENCH_SQLITE
// The towns in an SQLite table with indices on the name (ASCII case
// ignored, as SearchData) and the latitude, made once.
const std::string& SQLiteDatabase() {
  static const std::string name = [] {
    const std::string n = Bench().Dir + "/towns.sqlite";
    sqlite3* db = nullptr;
    if (sqlite3_open(n.c_str(), &db) != SQLITE_OK) std::abort();
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE towns(id INTEGER PRIMARY KEY, name TEXT COLLATE NOCASE,"
                     " lat REAL, lon REAL); BEGIN;", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO towns VALUES (?1, ?2, ?3, ?4)", -1, &ins, nullptr);
    const auto& towns = Bench().Towns;
    for (int i = 0; i < kTowns; ++i) {
      const std::string t = "Town " + std::to_string(i);
      sqlite3_bind_int(ins, 1, i + 1);
      sqlite3_bind_text(ins, 2, t.c_str(), static_cast<int>(t.size()), SQLITE_STATIC);
      sqlite3_bind_double(ins, 3, towns[static_cast<size_t>(i)].Latit);
      sqlite3_bind_double(ins, 4, towns[static_cast<size_t>(i)].Longit);
      if (sqlite3_step(ins) != SQLITE_DONE) std::abort();
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    if (sqlite3_exec(db, "COMMIT; CREATE INDEX towns_name ON towns(name); CREATE INDEX towns_lat ON towns(lat);"
                         " PRAGMA wal_checkpoint(TRUNCATE);",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
      std::abort();
    sqlite3_close(db);
    return n;
  }();
  return name;
}

// One query on an open database: bind, step, reset.
int64_t RunQuery(sqlite3_stmt* q) {
  const int64_t id = sqlite3_step(q) == SQLITE_ROW ? sqlite3_column_int64(q, 0) : 0;
  sqlite3_reset(q);
  return id;
}

void BM_SQLiteOpenAndFirstQuery(benchmark::State& state) {
  const std::string& name = SQLiteDatabase();
  const std::vector<double> probes = Probes();
  size_t i = 0;
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, "SELECT id FROM towns WHERE lat >= ?1 ORDER BY lat LIMIT 1", -1, &q, nullptr);
    sqlite3_bind_double(q, 1, probes[i++ % probes.size()]);
    benchmark::DoNotOptimize(RunQuery(q));
    sqlite3_finalize(q);
    sqlite3_close(db);
  }
}
BENCHMARK(BM_SQLiteOpenAndFirstQuery)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

void BM_SQLiteOpenAndFirstQueryByName(benchmark::State& state) {
  const std::string& name = SQLiteDatabase();
  size_t i = 0;
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, "SELECT id FROM towns WHERE name = ?1 ORDER BY id LIMIT 1", -1, &q, nullptr);
    const std::string n = ProbeName(i++);
    sqlite3_bind_text(q, 1, n.c_str(), static_cast<int>(n.size()), SQLITE_TRANSIENT);
    benchmark::DoNotOptimize(RunQuery(q));
    sqlite3_finalize(q);
    sqlite3_close(db);
  }
}
BENCHMARK(BM_SQLiteOpenAndFirstQueryByName)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

void BM_SQLiteSearchByName(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(SQLiteDatabase().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, "SELECT id FROM towns WHERE name = ?1 ORDER BY id LIMIT 1", -1, &q, nullptr);
  std::vector<std::string> names(4096);
  for (size_t k = 0; k < names.size(); ++k) names[k] = ProbeName(k * 131 + 7);
  size_t i = 0;
  int64_t found = 0;
  for (auto _ : state) {
    const std::string& n = names[i++ & 4095];
    sqlite3_bind_text(q, 1, n.c_str(), static_cast<int>(n.size()), SQLITE_STATIC);
    found += RunQuery(q) > 0;
  }
  benchmark::DoNotOptimize(found);
  sqlite3_finalize(q);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SQLiteSearchByName)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
#endif

// Reads whole files into fresh buffers allocated as opening allocates them.
int64_t ReadFiles(const std::string& base, std::initializer_list<const char*> exts) {
  int64_t total = 0;
  for (const char* e : exts) {
    const int fd = ::open((base + e).c_str(), O_RDONLY);
    const auto size = static_cast<size_t>(::lseek(fd, 0, SEEK_END));
    detail::TBuffer<uint8_t> buf(size);
    if (::pread(fd, buf.data(), size, 0) != static_cast<ssize_t>(size)) std::abort();
    ::close(fd);
    benchmark::DoNotOptimize(buf.data());
    total += static_cast<int64_t>(size);
  }
  return total;
}

void BM_ReadIndexFiles(benchmark::State& state) {
  const std::string base = Database();
  for (auto _ : state) benchmark::DoNotOptimize(ReadFiles(base, {".qelgi0", ".qelgi1", ".qelgi2", ".qelgi3", ".qelgi4"}));
}
BENCHMARK(BM_ReadIndexFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_ReadAllFilesOpeningReads(benchmark::State& state) {
  const std::string base = Database();
  for (auto _ : state)
    benchmark::DoNotOptimize(ReadFiles(base, {".qelgds", ".qelgi0", ".qelgi1", ".qelgi2", ".qelgi3", ".qelgi4"}));
}
BENCHMARK(BM_ReadAllFilesOpeningReads)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

std::vector<double> Probes() {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> lat(-91, 91);
  std::vector<double> p(kTowns);
  for (double& v : p) v = lat(rng);
  return p;
}

void BM_SearchLatLow(benchmark::State& state) {
  TGeoDB db(nullptr);
  db.SetDBName(Database());
  const std::vector<double> probes = Probes();
  for (auto _ : state) {
    int64_t sum = 0;
    for (double v : probes) sum += db.GetClosestLatLowIx(v);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kTowns);
}
BENCHMARK(BM_SearchLatLow)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_SearchLowerBound(benchmark::State& state) {
  std::vector<float> keys;
  for (const TSCoords& t : Bench().Towns) keys.push_back(t.Latit);
  std::sort(keys.begin(), keys.end());
  const std::vector<double> probes = Probes();
  for (auto _ : state) {
    int64_t sum = 0;
    for (double v : probes)
      sum += std::lower_bound(keys.begin(), keys.end(), v, [](float k, double x) { return k < x; }) - keys.begin() + 1;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kTowns);
}
BENCHMARK(BM_SearchLowerBound)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
