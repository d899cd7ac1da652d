// Structure drawing and picking over the NCI structures (Debian's rdkit-data,
// about 5,000 that a connection table holds), each with RDKit's 2-D
// coordinates, beside their yardsticks in the same run:
// - every structure drawn into its own 300 x 300 box (background filled, the
//   diagram fitted, heteroatoms labelled), beside RDKit's own drawing of the
//   same molecules from the same coordinates (rdMolDraw2D, Cairo back end),
//   timed by bench/chem_draw_rdkit.py, which also writes the structures;
// - the control's mouse-move handling (pixel to structure coordinates, the
//   closest atom in three dimensions, the event) at points of the boxes,
//   beside a plain scan of the same coordinates held as contiguous x, y, z
//   triples, and (the floor the connection table's layout sets) a plain
//   scan of copies of the table's 44-byte atom records.
// The counters give the ratios, of processor time on our side; RDKit's time
// is the processor time of its drawing loop (manual time).
// Without /usr/bin/python3 and python3-rdkit (QEL_PYTHON names another
// interpreter) the committed NCI fixture stands in and RDKit is skipped.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qel/chem/Qel_chemgrph.h"
#include "qel/platform/Graphics.h"
#include "qel/platform/TextFile.h"

using namespace qel;

namespace {

constexpr int kBox = 300;

// Shows the transform of the latest drawing.
class TBenchGraph : public TChemGraph {
 public:
  using TChemGraph::TChemGraph;
  TTransForm Transform() const { return FTransForm; }
};

// Seconds of processor time of this thread: the ratios are taken from these,
// as other work on the machine lengthens the real time of either side.
double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

std::string Python() {
  const char* p = std::getenv("QEL_PYTHON");
  return p ? p : "/usr/bin/python3";
}

// The yardstick's command line, with each path in single quotes.
std::string Command(const std::string& action, const std::string& sdf) {
  return "'" + Python() + "' '" + std::string(QEL_SOURCE_DIR) + "/bench/chem_draw_rdkit.py' " + action + " '" + sdf + "'";
}

// Runs a command and returns its first output line ("" on failure).
std::string Run(const std::string& command) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return "";
  char line[256] = "";
  const bool got = std::fgets(line, sizeof line, p) != nullptr;
  return pclose(p) == 0 && got ? std::string(line) : "";
}

struct TData {
  std::string Sdf;  // the structures RDKit drew, "" when RDKit is missing
  std::vector<std::unique_ptr<TBenchGraph>> Graphs;
  std::vector<std::vector<float>> XYZ;  // per structure x0, y0, z0, x1, ...
  // per structure the atom records laid out as a connection table keeps them
  std::vector<std::unique_ptr<std::array<CTElem, kMaxCTabAtoms>>> Records;
  double RDKitSeconds = 0;            // of the latest RDKit run
  double OurSeconds = 0;              // per pass over all structures
  std::map<int, double> ScanSeconds;  // the faster plain scan, by points per structure

  TData() {
    const std::string tmp =
        (std::filesystem::temp_directory_path() / ("qel_bench_chem_draw_" + std::to_string(getpid()) + ".sdf")).string();
    std::string file = std::string(QEL_SOURCE_DIR) + "/qel/chem/tests/data/nci_rings.sdf";
    if (!Run(Command("prepare", tmp) + " 2>/dev/null").empty())
      Sdf = file = tmp;
    else
      std::filesystem::remove(tmp);
    TTextFile F(file);
    F.Reset();
    TProps props;
    while (!F.Eof()) {
      auto g = std::make_unique<TBenchGraph>(nullptr);
      g->SetBounds(0, 0, 0, 0);
      g->SetSuppressPaint(true);
      if (!g->Structure->ReadFromMDLSDFile(F, props)) continue;
      std::vector<float> xyz;
      for (int32_t a = 1; a <= g->Structure->NAtoms(); ++a)
        for (int32_t c = 1; c <= 3; ++c) xyz.push_back(g->Structure->AtCoords(a, c));
      XYZ.push_back(std::move(xyz));
      auto r = std::make_unique<std::array<CTElem, kMaxCTabAtoms>>();
      for (int32_t a = 1; a <= g->Structure->NAtoms(); ++a) (*r)[a - 1] = g->Structure->AtomEntries(a);
      Records.push_back(std::move(r));
      Graphs.push_back(std::move(g));
    }
    std::fprintf(stderr, "bench_chem_draw: %zu structures from %s\n", Graphs.size(),
                 Sdf.empty() ? "the committed fixture (RDKit missing)" : "RDKit's NCI set");
  }
  ~TData() {
    if (!Sdf.empty()) std::filesystem::remove(Sdf);
  }
};

TData& Data() {
  static TData data;
  return data;
}

void DrawAll(TData& d, TBitmap& bmp) {
  TCanvas& c = bmp.Canvas();
  for (auto& g : d.Graphs) {
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(clWhite);
    c.FillRect(TRect(0, 0, kBox, kBox));
    g->ShowMoleculeInABox(c, dmHeteroOnly, 0, 0, kBox, kBox, 0);
  }
}

void BM_RDKitCairoDraw(benchmark::State& state) {
  TData& d = Data();
  if (d.Sdf.empty()) {
    state.SkipWithError("python3-rdkit is not installed");
    return;
  }
  for (auto _ : state) {
    const std::string out = Run(Command("time", d.Sdf));
    if (out.empty()) {
      state.SkipWithError("the RDKit timing failed");
      return;
    }
    d.RDKitSeconds = std::strtod(out.c_str(), nullptr);
    state.SetIterationTime(d.RDKitSeconds);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(d.Graphs.size()));
}
BENCHMARK(BM_RDKitCairoDraw)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ShowMoleculeInABox(benchmark::State& state) {
  TData& d = Data();
  TBitmap bmp(kBox, kBox);
  int64_t passes = 0;
  const double start = CpuSeconds();
  for (auto _ : state) {
    DrawAll(d, bmp);
    benchmark::DoNotOptimize(bmp.Bits());
    ++passes;
  }
  d.OurSeconds = (CpuSeconds() - start) / passes;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(d.Graphs.size()));
  if (d.RDKitSeconds > 0) state.counters["ratio_to_rdkit"] = d.OurSeconds / d.RDKitSeconds;
}
BENCHMARK(BM_ShowMoleculeInABox)->Unit(benchmark::kMillisecond);

// Point k of a box, in pixels: a 4 x 4 grid, shifted by a pixel for every
// further 16 points.
TPoint PickPoint(int k) { return {37 + 75 * (k % 4) + k / 16 % 37, 37 + 75 * (k / 4 % 4) + k / 64 % 37}; }

// The picking runs over structures in turn, Points points each: 16 points
// visit all structures (the tables come from memory), 1024 points visit
// the first 78 (the table in use stays in the cache, as while the mouse
// moves over one control).
size_t Structures(const TData& d, int points) { return std::min(d.Graphs.size(), size_t(80000 / points)); }

// The nearest of n atoms to (x, y, 0) by a plain scan; xyz(a) gives the
// coordinates of atom a.  With a branch the scan is fastest while the
// nearest atom stays put from point to point, without one when it jumps
// about; the yardstick is the faster of the two.
template <bool Branchless, class Coords>
int32_t Nearest(size_t n, double x, double y, Coords xyz) {
  double best = 1e308;
  int32_t atom = 0;
  for (size_t a = 0; a < n; ++a) {
    const float* c = xyz(a);
    const double dx = c[0] - x, dy = c[1] - y, dz = c[2] - 0.0, q = dx * dx + dy * dy + dz * dz;
    if constexpr (Branchless) {
      const int32_t nearer = -static_cast<int32_t>(q < best);
      atom = (atom & ~nearer) | (static_cast<int32_t>(a + 1) & nearer);
      best = std::min(q, best);
    } else if (q < best) {
      best = q;
      atom = static_cast<int32_t>(a + 1);
    }
  }
  return atom;
}

// Records: read the coordinates from copies of the table's own 44-byte atom
// records, one table after the other: the floor the table's layout sets.
template <bool Branchless, bool Records>
void BM_PlainScan(benchmark::State& state) {
  TData& d = Data();
  TBitmap bmp(kBox, kBox);
  DrawAll(d, bmp);  // the same transforms as the picking below
  const double start = CpuSeconds();
  int64_t passes = 0;
  const int points = static_cast<int>(state.range(0));
  const size_t structures = Structures(d, points);
  for (auto _ : state) {
    int64_t sum = 0;
    for (size_t s = 0; s < structures; ++s) {
      const std::vector<float>& xyz = d.XYZ[s];
      const std::array<CTElem, kMaxCTabAtoms>& r = *d.Records[s];
      const auto tf = d.Graphs[s]->Transform();
      const size_t n = xyz.size() / 3;
      for (int k = 0; k < points; ++k) {
        const TPoint p = PickPoint(k);
        const double x = (p.X - tf.OffX) / tf.Scale, y = (tf.OffY - p.Y) / tf.Scale;
        if constexpr (Records)
          sum += Nearest<Branchless>(n, x, y, [&](size_t a) { return r[a].Coords.data(); });
        else
          sum += Nearest<Branchless>(n, x, y, [&](size_t a) { return &xyz[3 * a]; });
      }
    }
    benchmark::DoNotOptimize(sum);
    ++passes;
  }
  const double seconds = (CpuSeconds() - start) / passes;
  if (!Records && (d.ScanSeconds[points] == 0 || seconds < d.ScanSeconds[points])) d.ScanSeconds[points] = seconds;
  state.SetItemsProcessed(state.iterations() * points * static_cast<int64_t>(structures));
}
BENCHMARK_TEMPLATE(BM_PlainScan, false, false)->Arg(16)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PlainScan, true, false)->Arg(16)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PlainScan, false, true)->Arg(16)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PlainScan, true, true)->Arg(16)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_PickClosestAtom(benchmark::State& state) {
  TData& d = Data();
  TBitmap bmp(kBox, kBox);
  DrawAll(d, bmp);
  int64_t sum = 0;
  for (auto& g : d.Graphs)
    g->OnMoveOverStruct = [&sum](TObject*, int32_t atom, double, TShiftState, double, double) { sum += atom; };
  const int points = static_cast<int>(state.range(0));
  const size_t structures = Structures(d, points);
  const double start = CpuSeconds();
  int64_t passes = 0;
  for (auto _ : state) {
    for (size_t s = 0; s < structures; ++s)
      for (int k = 0; k < points; ++k) {
        TChemGraph* g = d.Graphs[s].get();
        TWMMouse m;
        m.X = PickPoint(k).X;
        m.Y = PickPoint(k).Y;
        g->WMMouseMove(m);
      }
    benchmark::DoNotOptimize(sum);
    ++passes;
  }
  const double seconds = (CpuSeconds() - start) / passes;
  for (auto& g : d.Graphs) g->OnMoveOverStruct = nullptr;
  state.SetItemsProcessed(state.iterations() * points * static_cast<int64_t>(structures));
  if (d.ScanSeconds[points] > 0) state.counters["ratio_to_scan"] = seconds / d.ScanSeconds[points];
}
BENCHMARK(BM_PickClosestAtom)->Arg(16)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace
