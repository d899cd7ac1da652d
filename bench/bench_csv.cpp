// The data table's CSV files beside plain code on the same numbers, a table
// of 1,000,000 rows x 10 columns:
// - ImportFromCSV of a numeric file (values of up to four decimals, comma
//   separated, no headers) beside reading the file's lines with std::getline
//   and converting each field with std::from_chars into one array;
// - ExportAsCSV with Precision -1 (the shortest text that reads back as the
//   same number) beside std::to_chars of each value (the same shortest text)
//   into one buffer written at once.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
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

BENCHMARK(BM_ImportFromCSV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetlineFromChars)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportAsCSV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToCharsOneWrite)->Unit(benchmark::kMillisecond);
