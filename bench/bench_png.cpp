// PNG writing beside PIL: EncodePNG of two pictures the library draws, a
// 300 x 300 structure (ShowMoleculeInABox of an NCI structure) and a
// 1000 x 700 chart (grid, axes, three curves, marks), beside PIL's
// Image.save of the same pixels at the same settings (zlib level 6,
// Z_FILTERED, adaptive row filters; Debian's python3-pil run as a child
// process in the same run, each time it reports being the thread processor
// time of one save, averaged over a batch).  Target: within 1.0 times PIL.
// BM_DeflateFloor is the floor of any exact design on zlib: deflate alone
// of the same filtered rows at the same settings (the bytes EncodePNG's
// IDAT chunks hold).  Times on our side are thread processor time too, so
// other work on the machine weighs less on either side.
// QEL_BENCH_PNG_DIR names a folder to write the two pictures into.
// Without /usr/bin/python3 and python3-pil (QEL_PYTHON names another
// interpreter) the yardstick is skipped.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qel/charts/Qel_rchart.h"
#include "qel/chem/Qel_chemgrph.h"
#include "qel/platform/Graphics.h"
#include "qel/platform/TextFile.h"

using namespace qel;

namespace {

double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

std::unique_ptr<TBitmap> Structure() {
  auto bmp = std::make_unique<TBitmap>(300, 300);
  const std::string file = std::string(QEL_SOURCE_DIR) + "/qel/chem/tests/data/nci_rings.sdf";
  TProps props;
  TChemGraph g(nullptr);
  g.SetSuppressPaint(true);
  // the largest of the first twenty structures
  int best = 0, most = 0;
  {
    TTextFile f(file);
    f.Reset();
    for (int k = 0; k < 20 && !f.Eof(); ++k)
      if (g.Structure->ReadFromMDLSDFile(f, props) && g.Structure->NAtoms() > most) {
        most = g.Structure->NAtoms();
        best = k;
      }
  }
  TTextFile f(file);
  f.Reset();
  for (int k = 0; k <= best; ++k) g.Structure->ReadFromMDLSDFile(f, props);
  TCanvas& c = bmp->Canvas();
  c.Brush().SetStyle(bsSolid);
  c.Brush().SetColor(clWhite);
  c.FillRect(TRect(0, 0, 300, 300));
  g.ShowMoleculeInABox(c, dmHeteroOnly, 0, 0, 300, 300, 0);
  return bmp;
}

std::unique_ptr<TBitmap> Chart() {
  TCustomRChart chart(nullptr);
  chart.SetBounds(0, 0, 1000, 700);
  chart.SetMarginLeft(70);
  chart.SetMarginBottom(50);
  chart.SetWindColor(clWhite);
  chart.SetChartColor(clWhite);
  chart.Scale1X().SetRangeLow(0);
  chart.Scale1X().SetRangeHigh(10);
  chart.Scale1X().SetCaption("time / s");
  chart.Scale1Y().SetRangeLow(-1.5);
  chart.Scale1Y().SetRangeHigh(1.5);
  chart.Scale1Y().SetCaption("amplitude / V");
  chart.SetChartCaption("Three signals");
  chart.SetGridStyle(gsDotLines);
  chart.SetGridColor(0xB0B0B0);
  chart.SetGridDx(1);
  chart.SetGridDy(0.5);
  const TColor colours[] = {clBlue, clRed, 0x008000};
  for (int k = 0; k < 3; ++k) {
    chart.SetDataColor(colours[k]);
    auto y = [k](double t) { return std::sin(t * (1.3 + k) + k) * std::exp(-0.1 * k * t); };
    chart.MoveTo(0.0, y(0));
    for (int i = 1; i <= 2000; ++i) chart.DrawTo(i * 0.005, y(i * 0.005));
    for (int i = 0; i <= 40; ++i) chart.MarkAt(i * 0.25, y(i * 0.25), static_cast<uint8_t>(1 + k));
  }
  chart.SetSuppressPaint(false);
  auto bmp = std::make_unique<TBitmap>();
  chart.CopyToBitmap(*bmp, false);
  return bmp;
}

struct TPicture {
  std::string Name;
  std::unique_ptr<TBitmap> Bitmap;
  std::vector<uint8_t> Filtered;  // the rows as our IDAT chunks hold them
  double PILSeconds = 0;          // per save, 0 when PIL did not run
  std::vector<double> PILBatches;
};

// The IDAT data of a PNG file, inflated.
std::vector<uint8_t> FilteredRows(const std::vector<uint8_t>& png, size_t expected) {
  std::vector<uint8_t> z;
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t len = (uint32_t{png[at]} << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
    if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) z.insert(z.end(), &png[at + 8], &png[at + 8 + len]);
    at += 12 + len;
  }
  std::vector<uint8_t> out(expected);
  uLongf n = expected;
  if (uncompress(out.data(), &n, z.data(), z.size()) != Z_OK || n != expected) out.clear();
  return out;
}

constexpr int kBatches = 5;

std::vector<TPicture>& Pictures() {
  static std::vector<TPicture> pics = [] {
    std::vector<TPicture> v;
    v.resize(2);
    v[0].Name = "structure_300x300";
    v[0].Bitmap = Structure();
    v[1].Name = "chart_1000x700";
    v[1].Bitmap = Chart();
    const char* dir = std::getenv("QEL_BENCH_PNG_DIR");  // to look at the pictures
    for (TPicture& p : v) {
      if (dir) p.Bitmap->SaveToFile(std::string(dir) + "/" + p.Name + ".png");
      const size_t w = p.Bitmap->Width(), h = p.Bitmap->Height();
      p.Filtered = FilteredRows(EncodePNG(*p.Bitmap), h * (3 * w + 1));
    }
    // PIL: the same pixels as RGB, saved to memory
    const char* py = std::getenv("QEL_PYTHON");
    std::string cmd = std::string("'") + (py ? py : "/usr/bin/python3") + "' -c '"
                      "import sys, io, time\n"
                      "from PIL import Image\n"
                      "args = sys.argv[1:]\n"
                      "for k in range(0, len(args), 3):\n"
                      "  w, h = int(args[k + 1]), int(args[k + 2])\n"
                      "  im = Image.frombytes(\"RGB\", (w, h), open(args[k], \"rb\").read())\n"
                      "  reps = max(5, 2000000 // (w * h))\n"
                      "  def once():\n"
                      "    b = io.BytesIO(); im.save(b, \"PNG\", compress_level=6); return b\n"
                      "  once()\n"
                      "  for r in range(" + std::to_string(kBatches) + "):\n"
                      "    t = time.thread_time()\n"
                      "    for i in range(reps): once()\n"
                      "    print((time.thread_time() - t) / reps)\n"
                      "'";
    std::vector<std::string> files;
    for (TPicture& p : v) {
      const std::string f = (std::filesystem::temp_directory_path() /
                             ("qel_bench_png_" + std::to_string(getpid()) + "_" + p.Name + ".rgb")).string();
      std::ofstream o(f, std::ios::binary);
      const uint32_t* s = p.Bitmap->Bits();
      for (int64_t i = 0, n = int64_t{p.Bitmap->Width()} * p.Bitmap->Height(); i < n; ++i) {
        const char rgb[3] = {char(s[i]), char(s[i] >> 8), char(s[i] >> 16)};
        o.write(rgb, 3);
      }
      files.push_back(f);
      cmd += " '" + f + "' " + std::to_string(p.Bitmap->Width()) + " " + std::to_string(p.Bitmap->Height());
    }
    cmd += " 2>/dev/null";
    if (std::FILE* p = ::popen(cmd.c_str(), "r")) {
      double t;
      std::vector<double> times;
      while (std::fscanf(p, "%lf", &t) == 1) times.push_back(t);
      if (::pclose(p) == 0 && times.size() == v.size() * kBatches)
        for (size_t k = 0; k < v.size(); ++k) {
          v[k].PILBatches.assign(times.begin() + k * kBatches, times.begin() + (k + 1) * kBatches);
          for (double b : v[k].PILBatches) v[k].PILSeconds += b / kBatches;
        }
    }
    for (const std::string& f : files) std::filesystem::remove(f);
    return v;
  }();
  return pics;
}

void BM_PILSave(benchmark::State& state) {
  const TPicture& p = Pictures()[state.range(0)];
  state.SetLabel(p.Name);
  if (p.PILSeconds == 0) return state.SkipWithError("PIL did not run (python3-pil installed?)");
  size_t k = 0;
  for (auto _ : state) state.SetIterationTime(p.PILBatches[k++ % kBatches]);
}

void BM_EncodePNG(benchmark::State& state) {
  const TPicture& p = Pictures()[state.range(0)];
  state.SetLabel(p.Name);
  size_t bytes = 0;
  int64_t n = 0;
  const double start = CpuSeconds();
  for (auto _ : state) {
    bytes = EncodePNG(*p.Bitmap).size();
    ++n;
  }
  const double each = (CpuSeconds() - start) / n;
  state.counters["cpu_ms"] = each * 1e3;
  state.counters["bytes"] = static_cast<double>(bytes);
  if (p.PILSeconds > 0) state.counters["ratio_to_pil"] = each / p.PILSeconds;
}

void BM_DeflateFloor(benchmark::State& state) {
  const TPicture& p = Pictures()[state.range(0)];
  state.SetLabel(p.Name);
  std::vector<uint8_t> out(compressBound(p.Filtered.size()));
  int64_t n = 0;
  const double start = CpuSeconds();
  for (auto _ : state) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, 15, 8, Z_FILTERED);
    z.next_in = const_cast<uint8_t*>(p.Filtered.data());
    z.avail_in = static_cast<uInt>(p.Filtered.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    deflateEnd(&z);
    benchmark::DoNotOptimize(out.data());
    ++n;
  }
  const double each = (CpuSeconds() - start) / n;
  state.counters["cpu_ms"] = each * 1e3;
  if (p.PILSeconds > 0) state.counters["ratio_to_pil"] = each / p.PILSeconds;
}

}  // namespace

// Each beside its peer, so that both see the same machine load.
BENCHMARK(BM_PILSave)->Arg(0)->Arg(1)->UseManualTime()->Iterations(kBatches)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePNG)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeflateFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
