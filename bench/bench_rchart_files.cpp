// Chart files: SaveData and LoadData of a chart holding 10^6 data items (and
// a few long texts), beside writing and reading the same bytes with one
// stream call (the reader's buffer allocated afresh, as a reader needs it).
// Target: within 2 times each way.  The file lives in a fresh folder under
// the temporary directory.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "qel/charts/Qel_rchart.h"
#include "qel/platform/Streams.h"

using namespace qel;

namespace {

constexpr int kItems = 1000000;

struct TFixture {
  std::string Dir, File, Bytes;
  std::unique_ptr<TCustomRChart> Chart = std::make_unique<TCustomRChart>(nullptr);
  TFixture() {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/qel_bench_XXXXXX";
    if (mkdtemp(tmpl.data())) Dir = tmpl;
    File = Dir + "/chart.dat";
    for (int i = 0; i < kItems; ++i) {
      if (i % 100000 == 0) Chart->Text(i * 1e-3, 0.0, 10, "a long text of item " + std::to_string(i));
      if (i % 3 == 0)
        Chart->MarkAt(i * 1e-3, std::sin(i * 1e-3), 3);
      else
        Chart->DrawTo(i * 1e-3, std::cos(i * 1e-3));
    }
    Chart->SaveData(File);
    TFileStream f(File, fmOpenRead);
    Bytes.resize(static_cast<size_t>(f.Size()));
    f.ReadBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  }
  ~TFixture() {
    std::error_code ec;
    if (!Dir.empty()) std::filesystem::remove_all(Dir, ec);
  }
};

TFixture& Fixture() {
  static TFixture f;
  return f;
}

void BM_ChartSaveData(benchmark::State& state) {
  TFixture& f = Fixture();
  for (auto _ : state) f.Chart->SaveData(f.File);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.Bytes.size()));
}

// The yardstick: the file's bytes, ready in memory, written with one call.
void BM_StreamWriteSameBytes(benchmark::State& state) {
  TFixture& f = Fixture();
  for (auto _ : state) {
    TFileStream s(f.File, fmCreate);
    s.WriteBuffer(f.Bytes.data(), static_cast<int64_t>(f.Bytes.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.Bytes.size()));
}

void BM_ChartLoadData(benchmark::State& state) {
  TFixture& f = Fixture();
  f.Chart->SaveData(f.File);
  TCustomRChart c(nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(c.LoadData(f.File, false));
  if (c.NumItems() != f.Chart->NumItems()) state.SkipWithError("the chart did not load every item");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.Bytes.size()));
}

// The yardstick: the whole file read into a new buffer with one call.
void BM_StreamReadSameBytes(benchmark::State& state) {
  TFixture& f = Fixture();
  f.Chart->SaveData(f.File);
  for (auto _ : state) {
    TFileStream s(f.File, fmOpenRead);
    const int64_t size = s.Size();
    std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(size)]);
    s.ReadBuffer(buffer.get(), size);
    benchmark::DoNotOptimize(buffer.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.Bytes.size()));
}

}  // namespace

BENCHMARK(BM_ChartSaveData)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamWriteSameBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChartLoadData)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamReadSameBytes)->Unit(benchmark::kMillisecond);
