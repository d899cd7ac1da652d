// Chemistry readers beside their yardsticks, in one run:
// - an SD file of 10^5 small molecules (the committed RDKit fixture records
//   repeated into a scratch file) read record by record into a connection
//   table, through a text file, through a file stream and through one
//   TSDReader on a file stream, beside reading the same file's lines with
//   std::getline;
// - 10^6 molecular formulae parsed with groups, beside a plain loop that
//   classifies every character of the same texts.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "qel/chem/Qel_cform.h"
#include "qel/chem/Qel_cstruct.h"
#include "qel/platform/Streams.h"
#include "qel/platform/TextFile.h"

namespace {

constexpr int kMolecules = 100000;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "bench_chem: %s\n", what);
    std::exit(1);
  }
}

// The scratch SD file, removed when the program ends.
class TSDFile {
 public:
  TSDFile() {
    std::ifstream in(std::string(QEL_SOURCE_DIR) + "/qel/chem/tests/data/rdkit_nci.sdf", std::ios::binary);
    Check(bool(in), "fixture rdkit_nci.sdf not found");
    const std::string records(std::istreambuf_iterator<char>(in), {});
    size_t count = 0;
    for (size_t at = 0; (at = records.find("$$$$", at)) != std::string::npos; at += 4) ++count;
    Check(count > 0, "no records in the fixture");
    FPath = (std::filesystem::temp_directory_path() / ("qel_bench_chem_" + std::to_string(getpid()) + ".sdf")).string();
    std::ofstream out(FPath, std::ios::binary);
    for (size_t n = 0; n < kMolecules / count; ++n) out << records;
  }
  ~TSDFile() { std::filesystem::remove(FPath); }
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

const TSDFile& SDFile() {
  static const TSDFile file;
  return file;
}

void BM_ReadSDFile(benchmark::State& state) {
  const std::string& path = SDFile().Path();
  int64_t records = 0;
  for (auto _ : state) {
    qel::TTextFile f(path);
    f.Reset();
    qel::TCTab table(nullptr);
    qel::TProps props;
    int64_t n = 0, atoms = 0;
    while (!f.Eof()) {
      n += table.ReadFromMDLSDFile(f, props);
      atoms += table.NAtoms();
    }
    benchmark::DoNotOptimize(atoms);
    records = n;
  }
  Check(records == kMolecules, "not every record was read");
  state.counters["records"] = static_cast<double>(records);
}

// The same records through a file stream, which the reader reads in blocks.
void BM_ReadSDStream(benchmark::State& state) {
  const std::string& path = SDFile().Path();
  int64_t records = 0;
  for (auto _ : state) {
    qel::TFileStream f(path, qel::fmOpenRead);
    const int64_t size = f.Size();
    qel::TCTab table(nullptr);
    qel::TProps props;
    int64_t n = 0, atoms = 0;
    // a refused record also gives false: the position tells the end
    for (;;) {
      const bool ok = table.ReadFromMDLSDStream(f, props);
      if (!ok && f.Position() >= size) break;
      n += ok;
      atoms += table.NAtoms();
    }
    benchmark::DoNotOptimize(atoms);
    records = n;
  }
  Check(records == kMolecules, "not every record was read from the stream");
}

// The same records through one reader that keeps its read-ahead.
void BM_ReadSDReader(benchmark::State& state) {
  const std::string& path = SDFile().Path();
  int64_t records = 0;
  for (auto _ : state) {
    qel::TFileStream f(path, qel::fmOpenRead);
    qel::TSDReader reader(f);
    qel::TCTab table(nullptr);
    qel::TProps props;
    int64_t n = 0, atoms = 0;
    while (!reader.Eof()) {
      n += reader.ReadRecord(table, props);
      atoms += table.NAtoms();
    }
    benchmark::DoNotOptimize(atoms);
    records = n;
  }
  Check(records == kMolecules, "not every record was read by the reader");
}

void BM_GetlineSDFile(benchmark::State& state) {
  const std::string& path = SDFile().Path();
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    int64_t records = 0, bytes = 0;
    while (std::getline(in, line)) {
      bytes += static_cast<int64_t>(line.size());
      records += line == "$$$$";
    }
    benchmark::DoNotOptimize(bytes);
    Check(records == kMolecules, "getline found other records");
  }
}

const std::vector<std::string>& Formulas() {
  static const std::vector<std::string> texts = [] {
    static const char* const parts[] = {"C", "H", "N", "O", "S", "P", "Cl", "Br", "Na", "K", "Fe", "13C", "D"};
    std::mt19937 gen(7);
    std::vector<std::string> v;
    v.reserve(1000000);
    for (int i = 0; i < 1000000; ++i) {
      std::string s;
      const int n = 2 + static_cast<int>(gen() % 5);
      for (int k = 0; k < n; ++k) {
        if (k == n - 1 && gen() % 4 == 0) s += "(O H)2";
        else s += std::string(parts[gen() % 13]) + std::to_string(1 + gen() % 20) + " ";
      }
      v.push_back(std::move(s));
    }
    return v;
  }();
  return texts;
}

void BM_ParseFormulas(benchmark::State& state) {
  const auto& texts = Formulas();
  for (auto _ : state) {
    int64_t parts = 0;
    qel::TFormulaRec f;
    for (const std::string& t : texts) {
      qel::ScanMolFormula(t, f);
      parts += f.FLeng;
    }
    benchmark::DoNotOptimize(parts);
    Check(parts > 2000000, "formulas did not parse");
  }
}

// The yardstick: every character looked at once and classified.
void BM_CharLoopFormulas(benchmark::State& state) {
  const auto& texts = Formulas();
  for (auto _ : state) {
    int64_t digits = 0, letters = 0;
    for (const std::string& t : texts)
      for (char c : t) {
        digits += c >= '0' && c <= '9';
        letters += (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
      }
    benchmark::DoNotOptimize(digits);
    benchmark::DoNotOptimize(letters);
  }
}

}  // namespace

BENCHMARK(BM_ReadSDFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSDStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSDReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetlineSDFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseFormulas)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CharLoopFormulas)->Unit(benchmark::kMillisecond);
