// Nearest neighbours and clustering of Qel_math2, each beside its yardstick
// on the same data:
// - FindNearestNeighbors, 10,000 queries (k = 10) against 100,000 rows of 16
//   columns: one call per query, and all queries in one call (the form that
//   takes a matrix of points; /0 on every processor, /1 on one), beside a
//   plain scalar loop over a row-major copy (distance summed in column order,
//   root taken, the same sorted insertion with later rows first on ties),
//   which gives the same result, and beside scikit-learn's brute-force
//   NearestNeighbors.kneighbors on the same numbers (Debian's python3-sklearn
//   in a child process, a yardstick only: skipped when it is missing; /0 with
//   its default threads, /1 with OpenMP and OpenBLAS held at one; three timed
//   calls after one to warm up);
// - one k-means pass (assignment to the nearest of 16 centres and the new
//   centres as means) on 1,000,000 x 8, beside a plain scalar loop over a
//   row-major copy doing the same; the library's own passes also report
//   whether an assignment changed and the distances;
// - AgglomClustering of 2,000 and 8,000 points for every rule (the time may
//   grow at most 30 times: quadratic is 16), beside the plain greedy loop
//   with a full scan of the distance matrix per step on 1,000 points (the
//   cubic way, for scale).
// The machine these run on is shared: read the CPU column, take medians of
// repetitions; the threaded ones report real time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "qel/analysis/Qel_math2.h"
#include "qel/analysis/detail/Cluster.h"
#include "qel/numerics/detail/Threads.h"

namespace {

std::unique_ptr<qel::TMatrix> RandomMatrix(int32_t Cols, int32_t Rows, uint64_t Seed) {
  auto m = std::make_unique<qel::TMatrix>(nullptr);
  m->Resize(Cols, Rows);
  std::mt19937_64 rng(Seed);
  std::normal_distribution<double> g(0, 1);
  for (int32_t r = 1; r <= Rows; ++r)
    for (int32_t c = 1; c <= Cols; ++c) m->SetVal(c, r, g(rng));
  return m;
}

std::vector<double> RowMajor(const qel::TMatrix& m) {
  const int32_t nc = m.NrOfColumns(), nr = m.NrOfRows();
  std::vector<double> x(static_cast<size_t>(nc) * nr);
  for (int32_t c = 1; c <= nc; ++c) {
    const auto col = m.Column(c);
    for (int32_t r = 0; r < nr; ++r) x[static_cast<size_t>(r) * nc + (c - 1)] = col[r];
  }
  return x;
}

// ---- nearest neighbours ----

constexpr int32_t NNRows = 100000, NNCols = 16, NNQueries = 10000, NNK = 10;

const qel::TMatrix& NNData() {
  static const auto m = RandomMatrix(NNCols, NNRows, 1);
  return *m;
}

const std::vector<std::unique_ptr<qel::TVector>>& Queries() {
  static const auto q = [] {
    std::vector<std::unique_ptr<qel::TVector>> v;
    std::mt19937_64 rng(2);
    std::normal_distribution<double> g(0, 1);
    for (int32_t i = 0; i < NNQueries; ++i) {
      auto p = std::make_unique<qel::TVector>(nullptr);
      p->Resize(NNCols);
      for (int32_t c = 1; c <= NNCols; ++c) p->SetVal(c, g(rng));
      v.push_back(std::move(p));
    }
    return v;
  }();
  return q;
}

void BM_FindNearestNeighbors(benchmark::State& state) {
  const auto& m = NNData();
  const auto& q = Queries();
  qel::TMatrix knn(nullptr);
  knn.Resize(2, NNK);
  for (auto _ : state) {
    for (const auto& p : q) qel::FindNearestNeighbors(NNK, &m, 1, NNRows, p.get(), &knn, {});
    benchmark::DoNotOptimize(knn.GetVal(1, 1));
  }
}

// The same queries in one call: row q of the points matrix is query q; the
// argument is the number of processors the call may use (0: all).
void BM_FindNearestNeighborsMany(benchmark::State& state) {
  const auto& m = NNData();
  const auto& q = Queries();
  qel::TMatrix points(nullptr), dist(nullptr);
  qel::TIntMatrix index(nullptr);
  points.Resize(NNCols, NNQueries);
  for (int32_t i = 0; i < NNQueries; ++i)
    for (int32_t c = 1; c <= NNCols; ++c) points.SetVal(c, i + 1, q[i]->GetVal(c));
  qel::detail::SetProcessorCount(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    qel::FindNearestNeighbors(NNK, &m, 1, NNRows, &points, &index, &dist);
    benchmark::DoNotOptimize(index.GetVal(1, 1));
  }
  qel::detail::SetProcessorCount(0);
  state.counters["threads"] = state.range(0) ? state.range(0) : qel::detail::ProcessorCount();
}

// scikit-learn on the same rows and queries, written row-major as raw
// doubles for the child.
constexpr int SklearnRuns = 3;

void BM_SklearnNearestNeighbors(benchmark::State& state) {
  const std::string dir = "/tmp/qel_bench_knn_" + std::to_string(::getpid());
  const std::string data = dir + "_data.f64", queries = dir + "_queries.f64";
  {
    const auto x = RowMajor(NNData());
    std::ofstream(data, std::ios::binary).write(reinterpret_cast<const char*>(x.data()), x.size() * sizeof(double));
    std::vector<double> y;
    for (const auto& p : Queries()) y.insert(y.end(), p->Data(), p->Data() + NNCols);
    std::ofstream(queries, std::ios::binary).write(reinterpret_cast<const char*>(y.data()), y.size() * sizeof(double));
  }
  const std::string one = state.range(0) == 1 ? "OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 " : "";
  const std::string cmd = one + "/usr/bin/python3 -c '"
                          "import sys, time\n"
                          "import numpy as np\n"
                          "from sklearn.neighbors import NearestNeighbors\n"
                          "x = np.fromfile(sys.argv[1]).reshape(-1, " + std::to_string(NNCols) + ")\n"
                          "q = np.fromfile(sys.argv[2]).reshape(-1, " + std::to_string(NNCols) + ")\n"
                          "nn = NearestNeighbors(n_neighbors=" + std::to_string(NNK) + ", algorithm=\"brute\").fit(x)\n"
                          "nn.kneighbors(q)\n"
                          "for i in range(" + std::to_string(SklearnRuns) + "):\n"
                          "  t = time.perf_counter(); nn.kneighbors(q); print(time.perf_counter() - t)\n"
                          "' " + data + " " + queries + " 2>/dev/null";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  std::vector<double> times;
  double x;
  if (p) {
    while (std::fscanf(p, "%lf", &x) == 1) times.push_back(x);
    ::pclose(p);
  }
  std::remove(data.c_str());
  std::remove(queries.c_str());
  if (times.size() != SklearnRuns) return state.SkipWithError("scikit-learn did not run (python3-sklearn installed?)");
  size_t i = 0;
  for (auto _ : state) state.SetIterationTime(times[i++]);
}

void BM_PlainNearestNeighbors(benchmark::State& state) {
  const auto x = RowMajor(NNData());
  const auto& q = Queries();
  std::vector<double> D(NNK);
  std::vector<int32_t> I(NNK);
  for (auto _ : state) {
    for (const auto& p : q) {
      const double* pt = p->Data();
      std::fill(D.begin(), D.end(), 1.7e38);
      std::fill(I.begin(), I.end(), 0);
      for (int32_t r = 0; r < NNRows; ++r) {
        const double* row = &x[static_cast<size_t>(r) * NNCols];
        double s = 0;
        for (int32_t c = 0; c < NNCols; ++c) s += (row[c] - pt[c]) * (row[c] - pt[c]);
        const double d = std::sqrt(s);
        if (!(D[NNK - 1] >= d)) continue;
        int32_t pos = 0;
        while (D[pos] < d) ++pos;
        for (int32_t j = NNK - 1; j > pos; --j) D[j] = D[j - 1], I[j] = I[j - 1];
        D[pos] = d;
        I[pos] = r + 1;
      }
      benchmark::DoNotOptimize(I[0]);
    }
  }
}

// ---- one k-means pass ----

constexpr int32_t KMRows = 1000000, KMCols = 8, KMK = 16;

const qel::TMatrix& KMData() {
  static const auto m = RandomMatrix(KMCols, KMRows, 3);
  return *m;
}

std::vector<double> KMStart() {
  std::vector<double> c(static_cast<size_t>(KMK) * KMCols);
  for (int32_t j = 0; j < KMK; ++j)
    for (int32_t col = 0; col < KMCols; ++col) c[static_cast<size_t>(j) * KMCols + col] = KMData().GetVal(col + 1, j + 1);
  return c;
}

void BM_KMeansPass(benchmark::State& state) {
  const auto& m = KMData();
  std::vector<int32_t> ix(KMRows, 0), sizes(KMK);
  std::vector<double> dist(KMRows);
  for (auto _ : state) {
    auto centres = KMStart();
    qel::detail::KMeansAssign(m, centres, KMK, ix, dist);
    qel::detail::KMeansCentres(m, ix, KMK, centres, sizes);
    benchmark::DoNotOptimize(centres.data());
  }
}

void BM_KMeansAssignOnly(benchmark::State& state) {
  const auto& m = KMData();
  std::vector<int32_t> ix(KMRows, 0);
  std::vector<double> dist(KMRows);
  const auto centres = KMStart();
  for (auto _ : state) {
    qel::detail::KMeansAssign(m, centres, KMK, ix, dist);
    benchmark::DoNotOptimize(ix.data());
  }
}

void BM_KMeansCentresOnly(benchmark::State& state) {
  const auto& m = KMData();
  std::vector<int32_t> ix(KMRows, 0), sizes(KMK);
  std::vector<double> dist(KMRows);
  auto centres = KMStart();
  qel::detail::KMeansAssign(m, centres, KMK, ix, dist);
  for (auto _ : state) {
    qel::detail::KMeansCentres(m, ix, KMK, centres, sizes);
    benchmark::DoNotOptimize(centres.data());
  }
}

void BM_PlainKMeansPass(benchmark::State& state) {
  const auto x = RowMajor(KMData());
  std::vector<int32_t> ix(KMRows, 0), sizes(KMK);
  for (auto _ : state) {
    auto centres = KMStart();
    for (int32_t i = 0; i < KMRows; ++i) {
      const double* row = &x[static_cast<size_t>(i) * KMCols];
      double best = std::numeric_limits<double>::max();
      int32_t arg = 0;
      for (int32_t j = 0; j < KMK; ++j) {
        const double* c = &centres[static_cast<size_t>(j) * KMCols];
        double s = 0;
        for (int32_t k = 0; k < KMCols; ++k) s += (row[k] - c[k]) * (row[k] - c[k]);
        if (s < best) best = s, arg = j;
      }
      ix[i] = arg;
    }
    std::fill(centres.begin(), centres.end(), 0.0);
    std::fill(sizes.begin(), sizes.end(), 0);
    for (int32_t i = 0; i < KMRows; ++i) {
      ++sizes[ix[i]];
      for (int32_t k = 0; k < KMCols; ++k) centres[static_cast<size_t>(ix[i]) * KMCols + k] += x[static_cast<size_t>(i) * KMCols + k];
    }
    for (int32_t j = 0; j < KMK; ++j)
      for (int32_t k = 0; k < KMCols; ++k)
        if (sizes[j]) centres[static_cast<size_t>(j) * KMCols + k] /= sizes[j];
    benchmark::DoNotOptimize(centres.data());
  }
}

// ---- agglomerative clustering ----

void BM_Agglom(benchmark::State& state) {
  const auto method = static_cast<qel::TClusterMethod>(state.range(0));
  const auto n = static_cast<int32_t>(state.range(1));
  const auto m = RandomMatrix(2, n, 4);
  qel::TIntMatrix link(nullptr);
  qel::TVector md(nullptr), np(nullptr);
  const qel::TDistMode mode = method == qel::cmWard ? qel::dmEuclidSqr : qel::dmEuclid;
  for (auto _ : state) {
    qel::AgglomClustering(nullptr, m.get(), mode, method, 0.7, &link, &md, &np, {}, {});
    benchmark::DoNotOptimize(md.GetVal(1));
  }
  state.counters["bytes_D"] = 4.0 * n * (n + 4);  // about: whole panels of 4 columns
}

// The greedy order with a full scan per step (complete linkage).
void BM_PlainAgglomFullScan(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  const auto m = RandomMatrix(2, n, 4);
  std::vector<double> D0(static_cast<size_t>(n) * n);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) D0[static_cast<size_t>(i) * n + j] = m->DistanceOfObjects(qel::dmEuclid, i + 1, j + 1);
  for (auto _ : state) {
    std::vector<double> D = D0;
    std::vector<char> act(n, 1);
    for (int32_t s = 1; s < n; ++s) {
      double best = 1.7e38;
      int32_t a = 0, b = 1;
      for (int32_t i = 0; i < n; ++i) {
        if (!act[i]) continue;
        const double* row = &D[static_cast<size_t>(i) * n];
        for (int32_t j = i + 1; j < n; ++j)
          if (act[j] && row[j] < best) best = row[j], a = i, b = j;
      }
      for (int32_t k = 0; k < n; ++k)
        if (act[k] && k != a && k != b) {
          const double v = std::max(D[static_cast<size_t>(a) * n + k], D[static_cast<size_t>(b) * n + k]);
          D[static_cast<size_t>(b) * n + k] = D[static_cast<size_t>(k) * n + b] = v;
        }
      act[a] = 0;
    }
    benchmark::DoNotOptimize(D.data());
  }
}

}  // namespace

BENCHMARK(BM_FindNearestNeighbors)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FindNearestNeighborsMany)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(SklearnRuns)
    ->UseRealTime();
BENCHMARK(BM_SklearnNearestNeighbors)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(SklearnRuns)
    ->UseManualTime();
BENCHMARK(BM_PlainNearestNeighbors)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_KMeansPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KMeansAssignOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KMeansCentresOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainKMeansPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Agglom)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {2000, 8000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_PlainAgglomFullScan)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
