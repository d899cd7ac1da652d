// The geographic database with 10^6 towns, each beside its yardstick (run
// with TMPDIR=/dev/shm to leave the disk out):
//   adding them with LazyWrite (indices written once at the end) beside
//     writing the same 120-byte records through one buffered stream, and
//     beside one write call per record: every add must put its record into
//     the file before it returns, so that a killed process keeps it;
//   opening the database (summary and indices read, every index checked
//     against the summary) beside reading the five index files' bytes, and
//     beside reading every byte opening has to read (summary, indices, header);
//   10^6 searches by latitude beside std::lower_bound over the same keys.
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

void BM_Open(benchmark::State& state) {
  const std::string base = Database();
  for (auto _ : state) {
    TGeoDB db(nullptr);
    db.SetDBName(base);
    benchmark::DoNotOptimize(db.NumEntries());
  }
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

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
