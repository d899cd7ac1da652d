// Ring perception and a six-ring substructure query over about 10^5 NCI
// structures held in memory, beside one breadth-first traversal of each
// structure as the yardstick.  Compare the CPU columns.
#include <benchmark/benchmark.h>

#include <deque>
#include <memory>
#include <vector>

#include "qel/chem/Qel_cstruct.h"
#include "qel/platform/TextFile.h"

using namespace qel;

namespace {

// With the 300 structures of the fixture this gives 334 * 300 = 100,200 tables.
constexpr int kCopies = 334;  // x 300 structures

// Built on the first call and then shared by the three benchmarks. Each one fetches it before its
// timed loop, so reading and copying stay out of the measurements.
std::deque<TCTab>& Tables() {
  static std::deque<TCTab> tables = [] {
    std::vector<std::unique_ptr<TCTab>> distinct;
    TTextFile F(std::string(QEL_SOURCE_DIR) + "/qel/chem/tests/data/nci_rings.sdf");
    F.Reset();
    TProps props;
    for (;;) {
      auto t = std::make_unique<TCTab>(nullptr);
      if (!t->ReadFromMDLSDFile(F, props)) break;
      distinct.push_back(std::move(t));
    }
    // A deque builds each table in place and does not relocate the earlier ones as it grows.
    std::deque<TCTab> all;
    for (int c = 0; c < kCopies; ++c)
      for (const auto& t : distinct) {
        all.emplace_back(nullptr);
        all.back().CopyFrom(*t);
      }
    SetSubstructTraceFile("");
    return all;
  }();
  return tables;
}

void BM_BreadthFirstTraversal(benchmark::State& state) {
  auto& tables = Tables();
  for (auto _ : state) {
    int64_t sum = 0;
    for (const TCTab& t : tables) {
      // Atom numbers are stored in bytes, so they must not exceed 255. The seen flags let each
      // atom in only once, which bounds the queue at kMaxCTabAtoms entries. Atoms count from 1,
      // hence the extra flag.
      uint8_t queue[kMaxCTabAtoms];
      bool seen[kMaxCTabAtoms + 1]{};
      int head = 0, tail = 0;
      queue[tail++] = 1;
      seen[1] = true;
      while (head < tail) {
        const int u = queue[head++];
        for (int k = 1; k <= kMaxAtomBonds; ++k) {
          const int v = t.AtConnTo(u, k);
          // A zero neighbour ends the list, so the used connection slots have to come first.
          if (v == 0) break;
          if (!seen[v]) {
            seen[v] = true;
            queue[tail++] = static_cast<uint8_t>(v);
          }
        }
      }
      // tail has become the number of atoms reached from atom 1.
      sum += tail;
    }
    benchmark::DoNotOptimize(sum);
  }
  // Counting tables as items makes the reported rate structures per second.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(tables.size()));
}
BENCHMARK(BM_BreadthFirstTraversal)->Unit(benchmark::kMillisecond);

void BM_FindSSSR(benchmark::State& state) {
  auto& tables = Tables();
  // One ring list serves every call, so its construction is not timed.
  RingListType rings;
  for (auto _ : state) {
    int64_t sum = 0;
    for (TCTab& t : tables) sum += t.FindSSSR(rings);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(tables.size()));
}
BENCHMARK(BM_FindSSSR)->Unit(benchmark::kMillisecond);

void BM_SixRingQuery(benchmark::State& state) {
  auto& tables = Tables();
  TCTab ring(nullptr);
  for (int a = 0; a < 6; ++a) {
    CTElem e;
    e.AtNum = 6;
    ring.AddAtom(e);
  }
  // The remainder closes the ring: atoms 1 to 5 connect to 2 to 6, and atom 6 gets 6 % 6 + 1 = 1.
  for (int a = 1; a <= 6; ++a) ring.MakeConnection(a, a % 6 + 1, 1);
  AtFlagType m;
  for (auto _ : state) {
    int64_t hits = 0;
    for (const TCTab& t : tables) hits += t.SearchSubStruc(ring, m, false);
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(tables.size()));
}
BENCHMARK(BM_SixRingQuery)->Unit(benchmark::kMillisecond);

}  // namespace
