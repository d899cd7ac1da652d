// The report list: sorting a column of 10^5 rows x 8 columns against
// std::sort over the same keys (target: within 5 times); sorting by a number
// (through OnBeforeSortExchange), then a text, plus the CSV export of the
// sorted list against pandas' sort_values plus to_csv of the same cells,
// whose file must be byte for byte ours (target: within 1.0 times); a paint of a view of
// 10^6 rows against one of 100 rows, both 640 x 480 pixels and scrolled to
// their middles (target: within 1.2 times); the CSV export of 10^5 x 8 cells
// against writing the same texts, joined, with one write (target: within 2
// times); the row editor of 8 columns of every kind built, shown and
// written back (on the headless host, which answers its modal form at once).  The paired benchmarks time each pair back to back and report the
// median quotient (the sort's includes the copy of its keys, as UnSort is
// part of the other side); worst of three runs counts.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "qel/controls/Qel_replist.h"
#include "qel/platform/Forms.h"
#include "qel/platform/Streams.h"

using namespace qel;

namespace {

// The modal row editor needs the headless host, whatever display there is.
const int kHeadless = setenv("QEL_HOST", "headless", 1);

constexpr int32_t kRows = 100000;
constexpr int32_t kCols = 8;

// Words of 3 to 12 letters, both cases, many repeated.
std::string Word(std::mt19937& Rng) {
  std::uniform_int_distribution<int> len(3, 12), letter(0, 51);
  std::string s(static_cast<size_t>(len(Rng)), ' ');
  for (char& c : s) {
    const int l = letter(Rng);
    c = static_cast<char>(l < 26 ? 'a' + l : 'A' + l - 26);
  }
  return s;
}

const std::vector<std::vector<std::string>>& Texts() {
  static const auto texts = [] {
    std::mt19937 rng(42);
    std::vector<std::vector<std::string>> t(kCols + 1, std::vector<std::string>(kRows));
    for (int32_t c = 1; c <= kCols; ++c)
      for (auto& s : t[static_cast<size_t>(c)]) s = c == 2 ? std::to_string(rng() % 100000) + ".5" : Word(rng);
    return t;
  }();
  return texts;
}

TRLData& Data() {
  static std::unique_ptr<TRLData> d = [] {
    auto p = std::make_unique<TRLData>(nullptr);
    p->SetNrCols(kCols);
    p->SetNrRows(kRows);
    for (int32_t c = 1; c <= kCols; ++c)
      for (int32_t r = 1; r <= kRows; ++r) p->SetElem(c, r, Texts()[static_cast<size_t>(c)][static_cast<size_t>(r - 1)]);
    return p;
  }();
  return *d;
}

void BM_ReplistSort(benchmark::State& state) {
  TRLData& d = Data();
  for (auto _ : state) {
    state.PauseTiming();
    d.UnSort();
    state.ResumeTiming();
    d.Sort(3, 0, true);
    benchmark::DoNotOptimize(d.Strings()->SortOrder(1));
  }
}

void BM_StdSortSameKeys(benchmark::State& state) {
  std::vector<std::string> v;
  for (auto _ : state) {
    state.PauseTiming();
    v = Texts()[3];
    state.ResumeTiming();
    std::sort(v.begin(), v.end());
    benchmark::DoNotOptimize(v.data());
  }
}

// ---- CSV ------------------------------------------------------------------------------

const std::string kCsv = "/tmp/qel_bench_replist.csv";

void ExportCSV() { benchmark::DoNotOptimize(Data().ExportCSV(kCsv, csvComma, true, false, 0, 0, 0, 0)); }

// The same texts in the same order, joined with commas and CR LF, one write.
void WriteSameTexts() {
  const auto& t = Texts();
  std::string out;
  for (int32_t c = 1; c <= kCols; ++c) {
    out += "C-" + std::to_string(c);
    out += c < kCols ? "," : "\r\n";
  }
  for (size_t r = 0; r < kRows; ++r)
    for (int32_t c = 1; c <= kCols; ++c) {
      out += t[static_cast<size_t>(c)][r];
      out += c < kCols ? "," : "\r\n";
    }
  TFileStream f(kCsv, fmCreate);
  f.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
}

void BM_ReplistExportCSV(benchmark::State& state) {
  Data().UnSort();
  for (auto _ : state) ExportCSV();
  std::remove(kCsv.c_str());
}

void BM_WriteSameTexts(benchmark::State& state) {
  for (auto _ : state) WriteSameTexts();
  std::remove(kCsv.c_str());
}

// ---- paint ----------------------------------------------------------------------------

// The texts depend on the distance from the middle row only, so both views
// show the same pixels.
std::unique_ptr<TReportListView> MakeView(int32_t Rows) {
  auto v = std::make_unique<TReportListView>(nullptr);
  v->SetBounds(0, 0, 640, 480);
  v->SetNrCols(kCols);
  v->SetNrRows(Rows);
  v->SetColumnCheckMode(3, cmBox);
  v->SetColumnIsPwd(8, true);
  v->SetColumnAlignment(2, taRightJustify);
  const int32_t mid = Rows / 2;
  auto key = [mid](int32_t r) { return (r - mid + 1000000) % 1000; };
  v->SetSuppressPaint(true);
  for (int32_t r = 1; r <= Rows; ++r) v->SetElem(1, r, "row " + std::to_string(key(r)));
  for (int32_t r = std::max(mid - 30, 1); r <= std::min(mid + 60, Rows); ++r)
    for (int32_t c = 2; c <= kCols; ++c)
      v->SetElem(c, r, "R" + std::to_string(key(r)) + "C" + std::to_string(c) + (c == 4 ? " with a longer text" : ""));
  v->SetRowColPattern(3);
  v->SetSuppressPaint(false);
  v->SetTopRow(mid);
  v->Repaint();
  return v;
}

TReportListView& Big() {
  static std::unique_ptr<TReportListView> v = MakeView(1000000);
  return *v;
}
TReportListView& Small() {
  static std::unique_ptr<TReportListView> v = MakeView(100);
  return *v;
}

void BM_PaintBig(benchmark::State& state) {
  for (auto _ : state) Big().Repaint();
}
void BM_PaintSmall(benchmark::State& state) {
  for (auto _ : state) Small().Repaint();
}

double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

template <class Big, class Small>
void PairedRatio(benchmark::State& state, Big&& big, Small&& small) {
  std::vector<double> q;
  bool bigFirst = true;
  for (auto _ : state) {
    double tb = 0, ts = 0;
    for (int k = 0; k < 2; ++k) {
      const bool first = (k == 0) == bigFirst;
      const double t0 = ThreadSeconds();
      first ? big() : small();
      (first ? tb : ts) = ThreadSeconds() - t0;
    }
    bigFirst = !bigFirst;
    q.push_back(tb / ts);
  }
  std::nth_element(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(q.size() / 2), q.end());
  state.counters["ratio"] = q[q.size() / 2];
}

void BM_PaintRatioPaired(benchmark::State& state) {
  Big();
  Small();
  PairedRatio(state, [] { Big().Repaint(); }, [] { Small().Repaint(); });
}

// The export against the plain write, and the sort against std::sort, each
// pair timed back to back.
void BM_CSVRatioPaired(benchmark::State& state) {
  Data().UnSort();
  PairedRatio(state, ExportCSV, WriteSameTexts);
  std::remove(kCsv.c_str());
}

// ---- sort by a number, then a text, and export, beside pandas ---------------------------

// The key of a number: its value in fixed point, padded with zeros to 24
// characters, so that the texts compare as the numbers do (the bench's
// numbers are not negative); any other text stays as it is.
void NumericKey(TObject*, const std::string& In, std::string& Out) {
  if (In.empty() || In[0] < '0' || In[0] > '9') return;
  double x = 0;
  const auto r = std::from_chars(In.data(), In.data() + In.size(), x);
  if (r.ec != std::errc() || r.ptr != In.data() + In.size()) return;
  char buf[64];
  const auto w = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 6);
  const auto len = static_cast<size_t>(w.ptr - buf);
  Out.assign(len < 24 ? 24 - len : 0, '0');
  Out.append(buf, len);
}

const std::string kSortedCsv = "/tmp/qel_bench_replist_sorted.csv";
const std::string kPandasIn = "/tmp/qel_bench_replist_in.csv";
const std::string kPandasOut = "/tmp/qel_bench_replist_pandas.csv";

void SortAndExport() {
  TRLData& d = Data();
  d.UnSort();
  d.OnBeforeSortExchange = NumericKey;
  d.Sort(2, 3, true);
  d.OnBeforeSortExchange = nullptr;
  benchmark::DoNotOptimize(d.ExportCSV(kSortedCsv, csvComma, true, false, 0, 0, 0, 0));
}

void BM_ReplistSortNumeric(benchmark::State& state) {
  TRLData& d = Data();
  d.OnBeforeSortExchange = NumericKey;
  for (auto _ : state) {
    state.PauseTiming();
    d.UnSort();
    state.ResumeTiming();
    d.Sort(2, 3, true);
  }
  d.OnBeforeSortExchange = nullptr;
}

void BM_ReplistExportSortedCSV(benchmark::State& state) {
  TRLData& d = Data();
  d.OnBeforeSortExchange = NumericKey;
  d.Sort(2, 3, true);
  d.OnBeforeSortExchange = nullptr;
  for (auto _ : state) benchmark::DoNotOptimize(d.ExportCSV(kSortedCsv, csvComma, true, false, 0, 0, 0, 0));
  std::remove(kSortedCsv.c_str());
}

void BM_ReplistSortNumericExport(benchmark::State& state) {
  for (auto _ : state) SortAndExport();
  std::remove(kSortedCsv.c_str());
}

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string FileText(const std::string& Name) {
  std::ifstream f(Name, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// pandas in a child process reads our unsorted export (not timed), then sorts
// by the number and the text (A-Z folded, as the list compares) and writes
// the CSV, one warm-up and PandasRuns timed rounds; our sort and export run
// as many rounds in this process.  ratio: the median of ours over the median
// of pandas'; identical: 1 when pandas' file is ours byte for byte.
constexpr int PandasRuns = 5;

void BM_SortExportVsPandas(benchmark::State& state) {
  TRLData& d = Data();
  d.UnSort();
  d.ExportCSV(kPandasIn, csvComma, true, false, 0, 0, 0, 0);
  const std::string cmd = "/usr/bin/python3 -c '"
                          "import sys, time\n"
                          "import pandas\n"
                          "src, dst = sys.argv[1], sys.argv[2]\n"
                          "d = pandas.read_csv(src, dtype=str, keep_default_na=False)\n"
                          "d[\"C-2\"] = d[\"C-2\"].astype(float)\n"
                          "key = lambda c: c.str.lower() if c.dtype == object else c\n"
                          "for i in range(" + std::to_string(PandasRuns + 1) + "):\n"
                          "  t = time.perf_counter()\n"
                          "  d.sort_values([\"C-2\", \"C-3\"], key=key).to_csv(dst, index=False, lineterminator=\"\\r\\n\")\n"
                          "  if i: print(time.perf_counter() - t)\n"
                          "' " + kPandasIn + " " + kPandasOut + " 2>/dev/null";
  std::vector<double> theirs, ours;
  if (std::FILE* p = ::popen(cmd.c_str(), "r")) {
    double x;
    while (std::fscanf(p, "%lf", &x) == 1) theirs.push_back(x);
    ::pclose(p);
  }
  std::remove(kPandasIn.c_str());
  if (theirs.size() != PandasRuns) return state.SkipWithError("pandas did not run (python3-pandas installed?)");
  SortAndExport();
  for (int i = 0; i < PandasRuns; ++i) {
    const double t0 = WallSeconds();
    SortAndExport();
    ours.push_back(WallSeconds() - t0);
  }
  const bool same = FileText(kSortedCsv) == FileText(kPandasOut);
  std::remove(kSortedCsv.c_str());
  std::remove(kPandasOut.c_str());
  auto median = [](std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  size_t i = 0;
  for (auto _ : state) state.SetIterationTime(ours[i++ % ours.size()]);
  state.counters["ours_ms"] = median(ours) * 1e3;
  state.counters["pandas_ms"] = median(theirs) * 1e3;
  state.counters["ratio"] = median(ours) / median(theirs);
  state.counters["identical"] = same;
}

void BM_SortRatioPaired(benchmark::State& state) {
  TRLData& d = Data();
  std::vector<std::string> v;
  PairedRatio(
      state,
      [&] {
        d.UnSort();
        d.Sort(3, 0, true);
      },
      [&] {
        v = Texts()[3];
        std::sort(v.begin(), v.end());
      });
}

// ---- the row editor ---------------------------------------------------------------------

void BM_RowEditor(benchmark::State& state) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 400, 300);
  auto* v = new TReportListView(&form);
  v->SetParent(&form);
  v->SetBounds(0, 0, 400, 300);
  form.Show();
  v->SetNrCols(8);
  v->SetNrRows(2);
  const char* formats[] = {"[s][160]", "[#irix4][60]", "[l:4][110]red|green|blue", "[c]round|square|",
                           "[ddd.MM.yyyy]", "[f][90]", "[s][120]", "[x]"};
  const char* cells[] = {"Quartz sand", "", "green", "oval", "24.12.2021", "12.40", "secret", "x"};
  for (int32_t c = 1; c <= 8; ++c) {
    v->SetHeader(c, "Column " + std::to_string(c));
    v->SetColumnFormat(c, formats[c - 1]);
    v->SetElem(c, 2, cells[c - 1]);
  }
  v->SetColumnIsPwd(7, true);
  Application().ProcessMessages();
  for (auto _ : state) {
    Application().QueueModalScript([](TCustomForm& F) { F.SetModalResult(mrOk); });
    benchmark::DoNotOptimize(v->EditRowEntries(2, 10, 10));
  }
}

}  // namespace

BENCHMARK(BM_RowEditor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReplistSort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSortSameKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplistExportCSV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteSameTexts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintBig)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintSmall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintRatioPaired)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CSVRatioPaired)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortRatioPaired)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplistSortNumeric)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplistExportSortedCSV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplistSortNumericExport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortExportVsPandas)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(PandasRuns);
