// The data table's CSV files beside plain code on the same numbers, a table
// of 1,000,000 rows x 10 columns:
// - ImportFromCSV of a numeric file (values of up to four decimals, comma
//   separated, no headers) beside pandas.read_csv (C engine, Debian's
//   python3-pandas, run as a child process on the same file in the same run;
//   its iteration times are the ones it measures around the call) and beside
//   reading the file's lines with std::getline and converting each field with
//   std::from_chars into one array;
// - the import's peak memory: a fresh process (this program, started again
//   with QEL_BENCH_CSV_IMPORT_ONLY naming the file) does nothing but the
//   import and reports how far its peak resident set rose (peak_MB), beside
//   the size of the table it made (table_MB: values, state bytes, row and
//   column names and attributes); pandas' rise is reported beside it;
// - ExportAsCSV with Precision -1 (the shortest text that reads back as the
//   same number) beside std::to_chars of each value (the same shortest text)
//   into one buffer written at once.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "qel/analysis/Qel_datatable.h"

namespace {

using qel::TDataTable;

constexpr int32_t NRows = 1000000;
constexpr int32_t NCols = 10;

std::string Scratch(const char* Name) {
  return (std::filesystem::temp_directory_path() / (std::string("qel_bench_csv_") + Name)).string();
}

// Row-major values with up to four decimals.
const std::vector<double>& Values() {
  static const std::vector<double> v = [] {
    std::mt19937_64 rng(18);
    std::uniform_int_distribution<int64_t> u(-100000000, 100000000);
    std::vector<double> x(size_t{NRows} * NCols);
    for (double& y : x) y = static_cast<double>(u(rng)) / 1e4;
    return x;
  }();
  return v;
}

// The numeric file, written once.
const std::string& InputFile() {
  static const std::string path = [] {
    const std::string p = Scratch("in.csv");
    std::string text;
    char buf[32];
    const std::vector<double>& v = Values();
    for (int32_t r = 0; r < NRows; ++r)
      for (int32_t c = 0; c < NCols; ++c) {
        text.append(buf, std::to_chars(buf, buf + sizeof buf, v[static_cast<size_t>(r) * NCols + c]).ptr);
        text += c + 1 < NCols ? ',' : '\n';
      }
    std::ofstream(p, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
    return p;
  }();
  return path;
}

void Fill(TDataTable& t) {
  t.Resize(NCols, NRows);
  const std::vector<double>& v = Values();
  for (int32_t r = 1; r <= NRows; ++r)
    for (int32_t c = 1; c <= NCols; ++c) t.NumericData()->SetVal(c, r, v[static_cast<size_t>(r - 1) * NCols + (c - 1)]);
}

void BM_ImportFromCSV(benchmark::State& state) {
  const std::string& f = InputFile();
  TDataTable t(nullptr);
  for (auto _ : state) {
    if (t.ImportFromCSV(f, qel::csvComma, false, false) != 0) state.SkipWithError("import failed");
    benchmark::DoNotOptimize(t.Elem(NCols, NRows));
  }
}

// The resident set's high-water mark and current size in bytes.
int64_t StatusBytes(const char* Key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(Key, 0) == 0) return std::stoll(line.substr(std::string(Key).size())) * 1024;
  return -1;
}

// Run as a child (the variable names the file): reports the rise of the
// resident set's high-water mark over the import and the table's size.
const int ImportOnlyChild = [] {
  const char* f = std::getenv("QEL_BENCH_CSV_IMPORT_ONLY");
  if (!f) return 0;
  const int64_t before = StatusBytes("VmHWM:");
  TDataTable t(nullptr);
  if (t.ImportFromCSV(f, qel::csvComma, false, false) != 0) std::_Exit(1);
  const int64_t rows = t.NrOfRows(), cols = t.NrOfColumns();
  const int64_t table = cols * rows * (sizeof(double) + 1) + rows * (sizeof(std::string) + sizeof(int32_t)) +
                        cols * (sizeof(std::string) + sizeof(int32_t) + sizeof(qel::TVTypeSpec));
  std::printf("%lld %lld\n", static_cast<long long>(StatusBytes("VmHWM:") - before), static_cast<long long>(table));
  std::fflush(stdout);
  std::_Exit(0);
}();

void BM_ImportFromCSV_PeakMemory(benchmark::State& state) {
  const std::string& f = InputFile();
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  for (auto _ : state) {
    std::FILE* p = ::popen(("QEL_BENCH_CSV_IMPORT_ONLY='" + f + "' '" + self + "'").c_str(), "r");
    long long peak = -1, table = 0;
    if (p) {
      if (std::fscanf(p, "%lld %lld", &peak, &table) != 2) peak = -1;
      ::pclose(p);
    }
    if (peak < 0) return state.SkipWithError("the import failed");
    state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
    state.counters["table_MB"] = static_cast<double>(table) / 1e6;
    state.counters["above_table_MB"] = static_cast<double>(peak - table) / 1e6;
  }
}

// pandas.read_csv in a child process: one call to warm up, then one timed
// call per iteration; the child prints each time and its peak rise.
constexpr int PandasRuns = 3;

void BM_PandasReadCsv(benchmark::State& state) {
  const std::string& f = InputFile();
  const std::string cmd = "/usr/bin/python3 -c '"
                          "import sys, time, resource\n"
                          "import pandas\n"
                          "f = sys.argv[1]\n"
                          "base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss\n"
                          "d = pandas.read_csv(f, header=None, engine=\"c\")\n"
                          "assert d.shape == (1000000, 10)\n"
                          "print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - base)\n"
                          "del d\n"
                          "for i in range(" + std::to_string(PandasRuns) + "):\n"
                          "  t = time.perf_counter(); d = pandas.read_csv(f, header=None, engine=\"c\")\n"
                          "  print(time.perf_counter() - t); del d\n"
                          "' " + f + " 2>/dev/null";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  std::vector<double> times;
  double peakKB = -1, x;
  if (p) {
    if (std::fscanf(p, "%lf", &peakKB) == 1)
      while (std::fscanf(p, "%lf", &x) == 1) times.push_back(x);
    ::pclose(p);
  }
  if (times.size() != PandasRuns) return state.SkipWithError("pandas did not run (python3-pandas installed?)");
  size_t i = 0;
  for (auto _ : state) state.SetIterationTime(times[i++]);
  state.counters["peak_MB"] = peakKB * 1024 / 1e6;
}

void BM_GetlineFromChars(benchmark::State& state) {
  const std::string& f = InputFile();
  std::vector<double> out;
  for (auto _ : state) {
    out.clear();
    std::ifstream in(f, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      const char *p = line.data(), *e = p + line.size();
      while (p < e) {
        double x;
        const auto r = std::from_chars(p, e, x);
        out.push_back(x);
        p = r.ptr + 1;
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  if (out.size() != Values().size()) state.SkipWithError("wrong count");
}

void BM_ExportAsCSV(benchmark::State& state) {
  TDataTable t(nullptr);
  Fill(t);
  const std::string f = Scratch("out.csv");
  for (auto _ : state) {
    if (!t.ExportAsCSV(f, -1, qel::csvComma, false, false).empty()) state.SkipWithError("export failed");
  }
  std::filesystem::remove(f);
}

void BM_ToCharsOneWrite(benchmark::State& state) {
  const std::vector<double>& v = Values();
  const std::string f = Scratch("out2.csv");
  // The buffer is made and touched once, outside the measured loop.
  std::string text(v.size() * 32, '\0');
  for (auto _ : state) {
    char* p = text.data();
    for (int32_t r = 0; r < NRows; ++r)
      for (int32_t c = 0; c < NCols; ++c) {
        p = std::to_chars(p, p + 32, v[static_cast<size_t>(r) * NCols + c]).ptr;
        *p++ = c + 1 < NCols ? ',' : '\n';
      }
    std::FILE* out = std::fopen(f.c_str(), "wb");
    std::fwrite(text.data(), 1, static_cast<size_t>(p - text.data()), out);
    std::fclose(out);
  }
  std::filesystem::remove(f);
}

}  // namespace

BENCHMARK(BM_ImportFromCSV)->Unit(benchmark::kMillisecond)->Iterations(PandasRuns);
BENCHMARK(BM_PandasReadCsv)->Unit(benchmark::kMillisecond)->Iterations(PandasRuns)->UseManualTime();
BENCHMARK(BM_ImportFromCSV_PeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GetlineFromChars)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportAsCSV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToCharsOneWrite)->Unit(benchmark::kMillisecond);
