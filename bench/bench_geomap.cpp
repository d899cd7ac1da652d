// The map calibration: one million pixels to positions and back through a
// biquadratic calibration, beside the same fitted polynomials evaluated in a
// plain loop; and the conic fit of 200 points, beside the same grid search
// written plainly.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "qel/analysis/Qel_math2.h"
#include "qel/geo/Qel_geomap.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/Qel_vector.h"

namespace {

constexpr size_t N = 1000000;

// Two parallel arrays: x[i] and y[i] together are one pixel, so both must keep the same length.
struct Pixels {
  std::vector<int32_t> x, y;
};

// Built once, on the first call, from a fixed seed. Both round-trip benchmarks call it before
// their timed loop, so they see the same pixels and neither times the drawing of them.
const Pixels& Input() {
  static const Pixels p = [] {
    Pixels q;
    std::mt19937_64 rng(11);
    std::uniform_int_distribution<int32_t> ux(0, 1499), uy(0, 999);
    for (size_t i = 0; i < N; ++i) {
      q.x.push_back(ux(rng));
      q.y.push_back(uy(rng));
    }
    return q;
  }();
  return p;
}

// 40 calibration points of a quadratic law with some noise.
std::vector<qel::TCalQuad> BiquadPoints() {
  std::vector<qel::TCalQuad> pts;
  std::mt19937_64 rng(5);
  std::uniform_int_distribution<int32_t> ux(0, 1499), uy(0, 999);
  std::normal_distribution<double> noise(0, 0.002);
  for (int i = 0; i < 40; ++i) {
    const double x = ux(rng), y = uy(rng);
    // At x = 1000, y = 500, before noise, this gives latitude 48 - 2 + 0.05 + 0.05 = 46.1 and
    // longitude 11 + 6 - 0.3 + 0.05 = 16.75. The braces fix the order of the two noise draws, and
    // with the fixed seed each call returns the same points, so the map and the plain loop fit
    // equal data.
    pts.push_back({48 - 0.004 * y + 1e-7 * x * y + 2e-7 * y * y + noise(rng),
                   11 + 0.006 * x - 3e-7 * x * x + 1e-7 * x * y + noise(rng), int32_t(x), int32_t(y)});
  }
  return pts;
}

std::unique_ptr<qel::TGeoMap> BiquadMap() {
  auto map = std::make_unique<qel::TGeoMap>(nullptr);
  map->SetSuppressPaint(true);
  map->SetCalibModel(qel::cmBiquadraticPn);
  for (const auto& q : BiquadPoints()) map->AddCalibPoint(q.Latitude, q.Longitude, q.MapX, q.MapY);
  return map;
}

void Done(benchmark::State& state, size_t n) { state.SetItemsProcessed(state.iterations() * int64_t(n)); }

void BM_PixelRoundTrip_Qel(benchmark::State& state) {
  const Pixels& p = Input();
  auto map = BiquadMap();
  // 64 bits are needed: x + y averages about 1250, so one pass over the million pixels adds some
  // 1.25e9 and a second would overflow 32 bits.
  int64_t sum = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < N; ++i) {
      bool v1, v2;
      const double lat = map->CalcLatitude(p.x[i], p.y[i], v1);
      const double lon = map->CalcLongitude(p.x[i], p.y[i], v2);
      int32_t x = 0, y = 0;
      map->CalcPixelCoords(lat, lon, x, y);
      sum += x + y;
    }
    benchmark::DoNotOptimize(sum);
  }
  Done(state, N);
}
BENCHMARK(BM_PixelRoundTrip_Qel)->Unit(benchmark::kMillisecond);

// The least-squares coefficients of the same points (the same solver), for
// the plain loop.
std::array<double, 6> Fit(const std::vector<qel::TCalQuad>& pts, bool Inverse, int Which) {
  const int32_t n = int32_t(pts.size());
  qel::TMatrix a(nullptr);
  // Columns come first here and in SetElem: six terms across, one row per point. Matrix and vector
  // indices start at 1, while pts, t and k start at 0.
  a.Resize(6, n);
  qel::TVector b(nullptr), x(nullptr);
  b.SetNrOfElem(n);
  x.SetNrOfElem(6);
  for (int32_t i = 1; i <= n; ++i) {
    const auto& q = pts[size_t(i - 1)];
    // The inverse direction is a separate fit with position as input and pixel as output, not an
    // algebraic inversion of the forward one, so a round trip need not return exactly to its
    // pixel.
    const double u = Inverse ? q.Latitude : q.MapX, w = Inverse ? q.Longitude : q.MapY;
    // This order of terms fixes the meaning of k[0] to k[5]; the plain loop writes out its
    // polynomials in the same order.
    const double t[6] = {1, u, w, u * u, u * w, w * w};
    for (int32_t c = 1; c <= 6; ++c) a.SetElem(c, i, t[c - 1]);
    b.SetElem(i, Inverse ? (Which == 0 ? q.MapX : q.MapY) : (Which == 0 ? q.Latitude : q.Longitude));
  }
  bool ns;
  qel::SVDSolve(&a, &b, &x, nullptr, ns);
  std::array<double, 6> k;
  for (int c = 0; c < 6; ++c) k[size_t(c)] = x.GetVal(c + 1);
  return k;
}

void BM_PixelRoundTrip_PlainPolynomials(benchmark::State& state) {
  const Pixels& p = Input();
  const auto pts = BiquadPoints();
  // qa and qo give latitude and longitude from a pixel, ra and rb give pixel x and y from a
  // position. All four are solved before the timed loop, which only evaluates them.
  const auto qa = Fit(pts, false, 0), qo = Fit(pts, false, 1), ra = Fit(pts, true, 0), rb = Fit(pts, true, 1);
  int64_t sum = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < N; ++i) {
      const double x = p.x[i], y = p.y[i];
      const double lat = qa[0] + qa[1] * x + qa[2] * y + qa[3] * x * x + qa[4] * x * y + qa[5] * y * y;
      const double lon = qo[0] + qo[1] * x + qo[2] * y + qo[3] * x * x + qo[4] * x * y + qo[5] * y * y;
      const double px = ra[0] + ra[1] * lat + ra[2] * lon + ra[3] * lat * lat + ra[4] * lat * lon + ra[5] * lon * lon;
      const double py = rb[0] + rb[1] * lat + rb[2] * lon + rb[3] * lat * lat + rb[4] * lat * lon + rb[5] * lon * lon;
      sum += int32_t(std::nearbyint(px)) + int32_t(std::nearbyint(py));
    }
    benchmark::DoNotOptimize(sum);
  }
  Done(state, N);
}
BENCHMARK(BM_PixelRoundTrip_PlainPolynomials)->Unit(benchmark::kMillisecond);

// 200 points on the cone of an equidistant conic map (apex at (437, -1311)).
std::vector<qel::TCalQuad> ConicPoints() {
  std::vector<qel::TCalQuad> pts;
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> ur(1400, 2300), ut(-0.3, 0.3);
  for (int i = 0; i < 200; ++i) {
    const double r = ur(rng), t = ut(rng);
    // The angle t is measured from the downward vertical, hence sine for x and cosine for y. With
    // r = 1400 and t = 0 the point is latitude 46, longitude 10 at pixel (437, 89). Rounding to
    // whole pixels leaves a small residual even at the true apex.
    pts.push_back({60 - 0.01 * r, 10 + 20 * t, int32_t(std::lround(437 + r * std::sin(t))),
                   int32_t(std::lround(-1311 + r * std::cos(t)))});
  }
  return pts;
}

void BM_ConicFit200_Qel(benchmark::State& state) {
  auto map = std::make_unique<qel::TGeoMap>(nullptr);
  map->SetSuppressPaint(true);
  map->SetCalibModel(qel::cmConicConformal);
  for (const auto& q : ConicPoints()) {
    // Points are appended through a copy of the whole calibration record, which is then set back;
    // this happens before the timed loop.
    qel::TCalibData d = map->CalibData();
    d.CalQuads[size_t(d.NumCalQuads++)] = q;
    map->SetCalibData(d);
  }
  for (auto _ : state) map->CalcConicCalibration();
  bool v;
  benchmark::DoNotOptimize(map->CalcLatitude(1, 1, v));
}
BENCHMARK(BM_ConicFit200_Qel)->Unit(benchmark::kMillisecond);

// The same search: 20 passes of 5 x 5 candidates, each with two straight-line
// fits by the normal equations and the residuals, written plainly.
std::array<double, 6> PlainConicSearch(const std::vector<qel::TCalQuad>& pts, int32_t W, int32_t H) {
  const int n = int(pts.size());
  // The box starts from W, H and 0 and grows to take in the points. Its middle is only the first
  // guess for the apex.
  long minX = W, minY = H, maxX = 0, maxY = 0;
  for (const auto& q : pts) {
    minX = std::min<long>(minX, q.MapX), maxX = std::max<long>(maxX, q.MapX);
    minY = std::min<long>(minY, q.MapY), maxY = std::max<long>(maxY, q.MapY);
  }
  long cx = (maxX + minX) / 2, cy = (maxY + minY) / 2;
  double best = 1e10;
  std::array<double, 6> saved{};
  std::vector<double> rs(static_cast<size_t>(n)), as(static_cast<size_t>(n)), os(static_cast<size_t>(n));
  // Integer halving takes the step from 1000000 through 15625, 7812 and so on to 3 and 1, then to
  // 0, which ends the search. Two new steps span one old step, so each pass covers the
  // surroundings of the best centre at twice the resolution.
  for (long step = 1000000; step > 0; step /= 2) {
    for (long i = -2; i <= 2; ++i)
      for (long j = -2; j <= 2; ++j) {
        const double c1 = double(cx + i * step), c2 = double(cy + j * step);
        double sr = 0, sl = 0, srr = 0, srl = 0, sa = 0, so = 0, saa = 0, sao = 0;
        int m = 0;
        for (int k = 0; k < n; ++k) {
          const auto& q = pts[size_t(k)];
          const double dx = q.MapX - c1, dy = q.MapY - c2, r = std::sqrt(dx * dx + dy * dy);
          rs[size_t(k)] = r;
          sr += r, sl += q.Latitude, srr += r * r, srl += r * q.Latitude;
          // A point level with the candidate apex would divide by zero, so it is left out of the
          // angle fit. Only the first m entries of as and os are valid for this candidate; the
          // rest may be left from earlier ones.
          if (dy != 0) {
            const double a = std::atan(dx / dy);
            as[size_t(m)] = a, os[size_t(m++)] = q.Longitude;
            sa += a, so += q.Longitude, saa += a * a, sao += a * q.Longitude;
          }
        }
        const double d1 = n * srr - sr * sr, d2 = m * saa - sa * sa;
        // A zero denominator means the radii or angles do not determine a line, for instance when
        // all are equal. An empty pts also ends here, before the divisions by n, and the result
        // stays all zeros.
        if (d1 == 0 || d2 == 0 || m < 2) continue;
        // Latitude is fitted as k1 * r + o1 and longitude as k2 * angle + o2. Near the true apex
        // of ConicPoints these approach -0.01, 60, 20 and 10.
        const double k1 = (n * srl - sr * sl) / d1, o1 = (sl - k1 * sr) / n;
        const double k2 = (m * sao - sa * so) / d2, o2 = (so - k2 * sa) / m;
        double e1 = 0, e2 = 0;
        for (int k = 0; k < n; ++k) {
          const double f = pts[size_t(k)].Latitude - k1 * rs[size_t(k)] - o1;
          e1 += f * f;
        }
        for (int k = 0; k < m; ++k) {
          const double g = os[size_t(k)] - k2 * as[size_t(k)] - o2;
          e2 += g * g;
        }
        const double err = e1 / n + e2 / n;
        // best and saved outlive the pass, so a pass that finds nothing better centres the next
        // one on the earlier winner. On a tie the first candidate stays.
        if (err < best) best = err, saved = {c1, c2, k1, o1, k2, o2};
      }
    // The centre moves only after all 25 candidates, since they are laid out around cx and cy.
    cx = std::lround(saved[0]);
    cy = std::lround(saved[1]);
  }
  return saved;
}

void BM_ConicFit200_PlainSearch(benchmark::State& state) {
  const auto pts = ConicPoints();
  for (auto _ : state) benchmark::DoNotOptimize(PlainConicSearch(pts, 0, 0));
}
BENCHMARK(BM_ConicFit200_PlainSearch)->Unit(benchmark::kMillisecond);

}  // namespace
