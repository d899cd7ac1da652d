// Registering 200 maps with an atlas, beside parsing their 200 calibration
// files alone (what registering cannot avoid).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "qel/geo/Qel_geoatlas.h"
#include "qel/geo/Qel_geomap.h"

namespace {

namespace fs = std::filesystem;

// 200 equirectangular maps tiling the world, each a calibration file with
// corners, resolution and three calibration points.
const std::vector<std::string>& Files() {
  static const std::vector<std::string> files = [] {
    const fs::path dir = fs::temp_directory_path() / ("qel_bench_atlas_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::vector<std::string> out;
    for (int i = 0; i < 200; ++i) {
      const double latLo = -80 + (i / 20) * 16, lonLo = -180 + (i % 20) * 18;
      const double latHi = latLo + 16, lonHi = lonLo + 18;
      auto pt = [](double a, double b) { return std::to_string(a) + "," + std::to_string(b); };
      const std::string name = "map" + std::to_string(i);
      const fs::path file = dir / (name + ".xml");
      std::ofstream(file, std::ios::binary)
          << "<?xml version=\"1.0\"?>\r\n<geomap sig=\"Qelvantor\" vers=\"1.0\" id=\"x\" model=\"equirect\" map=\""
          << name << ".jpg\" caption=\"Map " << i << "\">\r\n<corners>\r\n[" << pt(latHi, lonLo) << "] ["
          << pt(latLo, lonLo) << "] [" << pt(latLo, lonHi) << "] [" << pt(latHi, lonHi)
          << "]\r\n</corners>\r\n<resolution>" << 1000 + i << "</resolution>\r\n<calquads npoints=\"3\">\r\n["
          << pt(latHi, lonLo) << ",0,0] [" << pt(latLo, lonLo) << ",0,1000] [" << pt(latHi, lonHi)
          << ",1000,0]\r\n</calquads>\r\n</geomap>\r\n";
      out.push_back(file.string());
    }
    return out;
  }();
  return files;
}

void BM_Register200(benchmark::State& state) {
  const auto& files = Files();
  for (auto _ : state) {
    // Making and deleting the atlas's controls is not registering: only the
    // registering is timed.
    auto atlas = std::make_unique<qel::TGeoAtlas>(nullptr);
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& f : files)
      if (!atlas->RegisterMap(f)) state.SkipWithError("a map was refused");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    benchmark::DoNotOptimize(atlas->NumRegMaps());
  }
}
BENCHMARK(BM_Register200)->UseManualTime()->Unit(benchmark::kMillisecond);

// Yardstick: the same files through the calibration reader alone.
void BM_Parse200(benchmark::State& state) {
  const auto& files = Files();
  for (auto _ : state) {
    for (const std::string& f : files) {
      qel::TCalibData d;
      qel::TCalibModel model = qel::cmUndefined;
      benchmark::DoNotOptimize(qel::ParseCalibData(f, "", d, model));
    }
  }
}
BENCHMARK(BM_Parse200)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
