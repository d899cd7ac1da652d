// The data-table editor.
//
// Painting and scrolling: an editor over a table of 10^6 rows x 10 columns
// against one over 100 rows, both 640 x 480 pixels and scrolled to their
// middle, the values depending only on the distance from the middle row so
// both show the same pixels.  A paint is the framework's paint of the
// control (Repaint); a scroll step moves the top row by one and paints.
// Target: the big table within 1.2 times the small one.
//
// Extraction: 10^5 lines of 10 numbers (fixed and exponent forms, TAB
// separated, CR LF line ends) read from the clipboard into a table of that
// size by "Extract from Clipboard", against reading the same numbers out of
// the same text with std::from_chars into a vector.  Target: within 3 times.
//
// Worst of three runs; the paired ratios time the two sides back to back and
// report the median quotient.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "qel/controls/Qel_ntabed.h"
#include "qel/platform/Clipbrd.h"

using namespace qel;

namespace {

constexpr int32_t kCols = 10;

std::unique_ptr<TNTabEd> MakeEditor(int32_t Rows) {
  auto ed = std::make_unique<TNTabEd>(nullptr);
  ed->SetBounds(0, 0, 640, 480);
  ed->SetSuppressPaint(true);
  ed->Redimension(kCols, Rows);
  const int32_t mid = Rows / 2;
  TMatrix& m = *ed->Data()->NumericData();
  for (int32_t r = 1; r <= Rows; ++r)
    for (int32_t c = 1; c <= kCols; ++c) m.SetElem(c, r, (r - mid) * 0.25 + c);
  for (int32_t r = 1; r <= Rows; ++r) ed->Data()->SetRowName(r, "R" + std::to_string(r - mid));
  ed->SetSuppressPaint(false);
  ed->SetTopRow(mid);
  ed->Repaint();
  return ed;
}

TNTabEd& Big() {
  static std::unique_ptr<TNTabEd> ed = MakeEditor(1000000);
  return *ed;
}
TNTabEd& Small() {
  static std::unique_ptr<TNTabEd> ed = MakeEditor(100);
  return *ed;
}

void Paint(TNTabEd& ed) { ed.Repaint(); }

// One line down or up (alternating, so the editor stays where it is), painted.
void Step(TNTabEd& ed, bool& down) {
  ed.SetTopRow(ed.TopRow() + (down ? 1 : -1));
  down = !down;
  ed.Repaint();
}

double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

template <class A, class B>
void PairedRatio(benchmark::State& state, A&& a, B&& b) {
  std::vector<double> q;
  bool aFirst = true;
  for (auto _ : state) {
    double ta = 0, tb = 0;
    for (int k = 0; k < 2; ++k) {
      const double t0 = ThreadSeconds();
      (k == 0) == aFirst ? a() : b();
      ((k == 0) == aFirst ? ta : tb) = ThreadSeconds() - t0;
    }
    aFirst = !aFirst;
    q.push_back(ta / tb);
  }
  std::nth_element(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(q.size() / 2), q.end());
  state.counters["ratio"] = q[q.size() / 2];
}

void BM_PaintBig(benchmark::State& state) {
  TNTabEd& ed = Big();
  for (auto _ : state) Paint(ed);
}
void BM_PaintSmall(benchmark::State& state) {
  TNTabEd& ed = Small();
  for (auto _ : state) Paint(ed);
}
void BM_PaintRatioPaired(benchmark::State& state) {
  Big();
  Small();
  PairedRatio(state, [] { Paint(Big()); }, [] { Paint(Small()); });
}
void BM_ScrollRatioPaired(benchmark::State& state) {
  Big();
  Small();
  bool downBig = true, downSmall = true;
  PairedRatio(state, [&] { Step(Big(), downBig); }, [&] { Step(Small(), downSmall); });
}

// ---- extraction ----------------------------------------------------------------------------------

constexpr int32_t kLines = 100000;

const std::string& ClipText() {
  static const std::string text = [] {
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(-1000, 1000);
    std::string s;
    char buf[40];
    for (int32_t j = 0; j < kLines; ++j) {
      for (int32_t i = 0; i < kCols; ++i) {
        if (i) s += '\t';
        const double v = u(gen);
        std::snprintf(buf, sizeof buf, i % 3 == 2 ? "%.6e" : "%.4f", v);
        s += buf;
      }
      s += "\r\n";
    }
    return s;
  }();
  return text;
}

TNTabEd& Target() {
  static std::unique_ptr<TNTabEd> ed = [] {
    auto e = std::make_unique<TNTabEd>(nullptr);
    e->SetBounds(0, 0, 640, 480);
    e->Redimension(kCols, kLines);
    Clipboard().SetAsText(ClipText());
    return e;
  }();
  return *ed;
}

// The text waits on the clipboard; each extraction reads it from there.
void Extract() { Target().PopupMenuClickExtClip(nullptr); }

// The yardstick: the numbers of the same text by std::from_chars.
std::vector<double>& Parsed() {
  static std::vector<double> v(static_cast<size_t>(kLines) * kCols);
  return v;
}
void FromChars() {
  const std::string& s = ClipText();
  const char* p = s.data();
  const char* const e = p + s.size();
  double* out = Parsed().data();
  while (p < e) {
    if (*p == '\t' || *p == '\r' || *p == '\n' || *p == ' ') {
      ++p;
      continue;
    }
    const auto r = std::from_chars(p, e, *out++);
    p = r.ptr == p ? p + 1 : r.ptr;
  }
  benchmark::DoNotOptimize(out);
}

void BM_Extract(benchmark::State& state) {
  Target();
  for (auto _ : state) Extract();
}
void BM_FromChars(benchmark::State& state) {
  for (auto _ : state) FromChars();
}
void BM_ExtractRatioPaired(benchmark::State& state) {
  Target();
  ClipText();
  PairedRatio(state, [] { Extract(); }, [] { FromChars(); });
}

}  // namespace

BENCHMARK(BM_PaintBig)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintSmall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintRatioPaired)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrollRatioPaired)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Extract)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FromChars)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractRatioPaired)->Unit(benchmark::kMillisecond);
