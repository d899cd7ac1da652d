// UTM forward and inverse and the seven-parameter datum shift on one million
// points, beside GeographicLib (UTMUPS) and PROJ (utm, and a cart / helmert /
// inverse cart pipeline) on the same points.
#include <benchmark/benchmark.h>

#include <GeographicLib/UTMUPS.hpp>
#include <proj.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "qel/geo/Qel_geobasics.h"

namespace {

constexpr size_t N = 1000000;
constexpr double kDeg = std::numbers::pi / 180.0;

struct Points {
  std::vector<double> lat, lon, easting, northing, alt;
  std::vector<double> northingNorth;  // without the false northing of the south
  std::vector<int> zone;
  std::vector<bool> south;
};

// Positions in UTM zone 33 (so that PROJ, which needs one zone, sees the same
// points), their UTM coordinates, and altitudes.
const Points& Input() {
  static const Points p = [] {
    Points q;
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> ulat(-79.9, 71.9), ulon(12.0, 17.999), ualt(-100, 3000);
    for (size_t i = 0; i < N; ++i) {
      q.lat.push_back(ulat(rng));
      q.lon.push_back(ulon(rng));
      q.alt.push_back(ualt(rng));
      int32_t z;
      double e, n;
      qel::LatLongToUTM(q.lat.back(), q.lon.back(), qel::gelWGS84, z, e, n);
      q.zone.push_back(z);
      q.south.push_back(q.lat.back() < 0);
      q.easting.push_back(e);
      q.northing.push_back(n);
      q.northingNorth.push_back(q.lat.back() < 0 ? n - 10000000.0 : n);
    }
    return q;
  }();
  return p;
}

void Done(benchmark::State& state) { state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(N)); }

void BM_UtmForward_Qel(benchmark::State& state) {
  const Points& p = Input();
  double sum = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < N; ++i) {
      int32_t z;
      double e, n;
      qel::LatLongToUTM(p.lat[i], p.lon[i], qel::gelWGS84, z, e, n);
      sum += e + n;
    }
  }
  benchmark::DoNotOptimize(sum);
  Done(state);
}

void BM_UtmForward_GeographicLib(benchmark::State& state) {
  const Points& p = Input();
  double sum = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < N; ++i) {
      int z;
      bool northp;
      double e, n;
      GeographicLib::UTMUPS::Forward(p.lat[i], p.lon[i], z, northp, e, n);
      sum += e + n;
    }
  }
  benchmark::DoNotOptimize(sum);
  Done(state);
}

void BM_UtmInverse_Qel(benchmark::State& state) {
  const Points& p = Input();
  double sum = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < N; ++i) {
      double la, lo;
      qel::UTMToLatLong(p.easting[i], p.northing[i], p.zone[i], p.south[i], qel::gelWGS84, la, lo);
      sum += la + lo;
    }
  }
  benchmark::DoNotOptimize(sum);
  Done(state);
}

void BM_UtmInverse_GeographicLib(benchmark::State& state) {
  const Points& p = Input();
  double sum = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < N; ++i) {
      double la, lo;
      GeographicLib::UTMUPS::Reverse(p.zone[i], !p.south[i], p.easting[i], p.northing[i], la, lo);
      sum += la + lo;
    }
  }
  benchmark::DoNotOptimize(sum);
  Done(state);
}

// PROJ transforms arrays in place (angles in radians); the copy into the work
// arrays is not timed.
void RunProj(benchmark::State& state, const char* definition, const std::vector<double>& x,
             const std::vector<double>& y, const std::vector<double>* z, double scale, PJ_DIRECTION dir) {
  PJ_CONTEXT* ctx = proj_context_create();
  PJ* P = proj_create(ctx, definition);
  if (P == nullptr) {
    state.SkipWithError("PROJ rejects the definition");
    proj_context_destroy(ctx);
    return;
  }
  std::vector<double> wx(N), wy(N), wz(N);
  for (auto _ : state) {
    state.PauseTiming();
    for (size_t i = 0; i < N; ++i) {
      wx[i] = x[i] * scale;
      wy[i] = y[i] * scale;
      if (z) wz[i] = (*z)[i];
    }
    state.ResumeTiming();
    proj_trans_generic(P, dir, wx.data(), sizeof(double), N, wy.data(), sizeof(double), N,
                       z ? wz.data() : nullptr, sizeof(double), z ? N : 0, nullptr, 0, 0);
    benchmark::DoNotOptimize(wx.data());
  }
  proj_destroy(P);
  proj_context_destroy(ctx);
  Done(state);
}

// One PROJ object serves one zone and hemisphere: all points go through zone 33
// north, the southern ones with negative northings (the cost per point does not
// depend on the hemisphere).
void BM_UtmForward_Proj(benchmark::State& state) {
  const Points& p = Input();
  RunProj(state, "+proj=utm +zone=33 +ellps=WGS84", p.lon, p.lat, nullptr, kDeg, PJ_FWD);
}

void BM_UtmInverse_Proj(benchmark::State& state) {
  const Points& p = Input();
  RunProj(state, "+proj=utm +zone=33 +ellps=WGS84", p.easting, p.northingNorth, nullptr, 1.0, PJ_INV);
}

// Ordnance Survey GB 1936 (Airy) onto WGS 84, seven parameters.
constexpr int kSource = 183, kTarget = 269;

void BM_Helmert_Qel(benchmark::State& state) {
  const Points& p = Input();
  double sum = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < N; ++i) {
      double la, lo, h;
      qel::HelmertTransform(kSource, p.lat[i], p.lon[i], p.alt[i], kTarget, la, lo, h);
      sum += la + lo + h;
    }
  }
  benchmark::DoNotOptimize(sum);
  Done(state);
}

void BM_Helmert_Proj(benchmark::State& state) {
  const Points& p = Input();
  RunProj(state,
          "+proj=pipeline +step +proj=cart +a=6377563.396 +b=6356256.91 "
          "+step +proj=helmert +x=446.448 +y=-125.157 +z=542.06 +rx=0.15 +ry=0.247 +rz=0.8421 "
          "+s=-20.49 +convention=position_vector +step +inv +proj=cart +ellps=WGS84",
          p.lon, p.lat, &p.alt, kDeg, PJ_FWD);
}

}  // namespace

BENCHMARK(BM_UtmForward_Qel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UtmForward_GeographicLib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UtmForward_Proj)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UtmInverse_Qel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UtmInverse_GeographicLib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UtmInverse_Proj)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Helmert_Qel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Helmert_Proj)->Unit(benchmark::kMillisecond);
