// Copying a 256 MB file with progress feedback (FileCopyFeedBk, every 8192-byte
// block reported) beside std::filesystem::copy_file, in the temporary folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qel/core/Qel_filesys.h"

namespace {

namespace fs = std::filesystem;

// Both benchmarks copy one shared source file, made by the first call of Files before the timed
// loop starts, so building it is not measured. Each has its own destination in the same folder,
// reused on every pass, and the folder is removed when the static is destroyed at exit.
constexpr int64_t kSize = 256LL << 20;

// One folder with the source file for the whole run, removed at exit.
struct TBenchFiles {
  TBenchFiles() {
    std::string tmpl = (fs::temp_directory_path() / "qel_bench_XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer, and tmpl then holds the
    // real path.
    if (!mkdtemp(tmpl.data())) std::abort();
    Dir = tmpl;
    Source = Dir + "/source.bin";
    std::ofstream f(Source, std::ios::binary);
    std::vector<char> block(1 << 20);
    for (int64_t i = 0; i < kSize; i += static_cast<int64_t>(block.size())) {
      // i >> 20 is the block's number, which makes the blocks differ: byte 2 of block 1 is 31 + 14
      // = 45. kSize must stay a multiple of the block size, or the last write runs past it.
      for (size_t k = 0; k < block.size(); ++k) block[k] = static_cast<char>((i >> 20) * 31 + k * 7);
      f.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  ~TBenchFiles() {
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }
  std::string Dir, Source;
};

const TBenchFiles& Files() {
  static TBenchFiles files;
  return files;
}

void BM_FileCopyFeedBk(benchmark::State& state) {
  const TBenchFiles& f = Files();
  const std::string dst = f.Dir + "/copy_qel.bin";
  int64_t calls = 0, last = 0;
  for (auto _ : state) {
    const int32_t r = qel::FileCopyFeedBk(f.Source, dst, false, [&](int64_t bytes, int64_t) {
      ++calls;
      last = bytes;
    });
    if (r != 0 || last != kSize) state.SkipWithError("copy failed");
  }
  benchmark::DoNotOptimize(calls);
  state.SetBytesProcessed(state.iterations() * kSize);
  state.counters["feedbacks"] = benchmark::Counter(static_cast<double>(calls) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_FileCopyFeedBk)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_StdCopyFile(benchmark::State& state) {
  const TBenchFiles& f = Files();
  const std::string dst = f.Dir + "/copy_std.bin";
  for (auto _ : state) {
    // From the second pass on the destination exists, and without overwrite_existing copy_file
    // would report an error.
    if (!fs::copy_file(f.Source, dst, fs::copy_options::overwrite_existing)) state.SkipWithError("copy failed");
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_StdCopyFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
