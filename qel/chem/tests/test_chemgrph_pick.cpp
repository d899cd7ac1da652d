// The structure drawing's ring and chain picking and the shape optimisation:
// the specified cases, bounded walks, and properties of the optimisation on
// every structure of the NCI fixture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "qel/chem/Qel_chemgrph.h"
#include "qel/chem/tests/ChemMolBuilder.h"
#include "qel/platform/System.h"
#include "qel/platform/TextFile.h"
#include "qel/platform/tests/Guards.h"

namespace {

using namespace qel;
using qel::test::Carbons;
using qel::test::Mol;
using qel::test::RingBonds;

// A graph that never paints, holding the given structure at the given places.
std::unique_ptr<TChemGraph> Graph(const TCTab& t, const std::vector<std::pair<float, float>>& xy = {}) {
  auto g = std::make_unique<TChemGraph>(nullptr);
  g->SetSuppressPaint(true);
  g->Structure->CopyFrom(t);
  for (size_t a = 0; a < xy.size(); ++a) {
    g->Structure->SetAtCoords(static_cast<int32_t>(a + 1), 1, xy[a].first);
    g->Structure->SetAtCoords(static_cast<int32_t>(a + 1), 2, xy[a].second);
  }
  return g;
}

std::set<int> Atoms(const RingType& r) { return std::set<int>(r.AtList.begin(), r.AtList.begin() + r.RingSize); }

std::vector<int> Chain(const AtListType& c) { return std::vector<int>(c.AtList.begin(), c.AtList.begin() + c.NrAtoms); }

// Naphthalene: fusion atoms 1 and 6 on the y axis, ring 1-6 on the left,
// ring 1, 6, 7-10 on the right.
std::unique_ptr<TChemGraph> Naphthalene() {
  return Graph(*Mol(Carbons(10), "1-2 2-3 3-4 4-5 5-6 6-1 6-7 7-8 8-9 9-10 10-1"),
               {{0, 0.7f}, {-1.2f, 1.4f}, {-2.4f, 0.7f}, {-2.4f, -0.7f}, {-1.2f, -1.4f}, {0, -0.7f}, {1.2f, -1.4f},
                {2.4f, -0.7f}, {2.4f, 0.7f}, {1.2f, 1.4f}});
}

TEST(ChemGraphPick, RingNextToThePoint) {
  const std::set<int> left{1, 2, 3, 4, 5, 6}, right{1, 6, 7, 8, 9, 10};
  struct Case {
    float x, y;
    std::set<int> ring;
  } cases[] = {
      {-0.3f, 0.8f, left},   // near a fusion atom: the ring nearer by summed distances
      {0.3f, 0.8f, right},   // the same on the other side
      {0.05f, -0.9f, right},
      {-2.5f, 0.7f, left},   // near an atom of one ring only
      {2.6f, -0.6f, right},
      {40, 0.7f, right},     // far to the right: still the nearest ring
  };
  auto g = Naphthalene();
  for (const Case& c : cases) {
    RingType ring;
    g->FindRingNextToCursor(c.x, c.y, ring);
    EXPECT_EQ(ring.RingSize, 6) << c.x << "," << c.y;
    EXPECT_EQ(Atoms(ring), c.ring) << c.x << "," << c.y;
  }
  for (int a = 1; a <= 10; ++a) EXPECT_EQ(g->Structure->AtFlag(a), 0);
}

TEST(ChemGraphPick, NoRingGivesSizeZeroAndLeavesTheAtoms) {
  for (const auto& t : {Mol(Carbons(6), "1-2 2-3 3-4 4-5 5-6"), Mol("", "")}) {
    auto g = Graph(*t);
    RingType ring;
    ring.RingSize = 9;
    ring.AtList[0] = 77;
    g->FindRingNextToCursor(0, 0, ring);
    EXPECT_EQ(ring.RingSize, 0);
    EXPECT_EQ(ring.AtList[0], 77);
  }
}

TEST(ChemGraphPick, ChainNextToThePoint) {
  const std::string hexane = "1-2 2-3 3-4 4-5 5-6";
  struct Case {
    const char* what;
    std::unique_ptr<TCTab> mol;
    std::vector<std::pair<float, float>> xy;
    float x, y;
    std::vector<int> chain;
  };
  std::vector<Case> cases;
  std::vector<std::pair<float, float>> line, back;
  for (int a = 0; a < 6; ++a) line.push_back({float(a), 0}), back.push_back({float(5 - a), 0});
  cases.push_back({"hexane", Mol(Carbons(6), hexane), line, 2.1f, 0.2f, {1, 2, 3, 4, 5, 6}});
  cases.push_back({"hexane reversed", Mol(Carbons(6), hexane), back, 3.1f, 0.2f, {6, 5, 4, 3, 2, 1}});
  cases.push_back({"hexane at its end", Mol(Carbons(6), hexane), back, 5.5f, 0, {6, 5, 4, 3, 2, 1}});
  cases.push_back({"isolated atom", Mol("C C O", "1-2"), {{0, 0}, {1, 0}, {5, 5}}, 4, 4, {3}});
  cases.push_back({"no atom of two bonds or fewer", Mol("C C C C", "1-2 1-3 1-4 2-3 2-4 3-4"), {}, 0, 0, {0}});
  cases.push_back({"empty", Mol("", ""), {}, 0, 0, {0}});
  // Methylcyclohexane: the ring hangs on the branch atom 1, which ends the
  // chain on both sides.
  cases.push_back({"ring on a branch", Mol(Carbons(7), RingBonds(6) + " 1-7"),
                   {{0, 0}, {1, -1}, {2, -1}, {3, 0}, {2, 1}, {1, 1}, {-1, 0}}, 3.2f, 0, {1, 2, 3, 4, 5, 6, 1}});
  // A branch atom is no candidate: the nearest atom of two bonds or fewer is.
  cases.push_back({"isobutane", Mol(Carbons(4), "1-2 1-3 1-4"), {{0, 0}, {-1, 0}, {1, 0}, {0, 1}}, -0.9f, 0.1f,
                   {2, 1}});
  // A ring of atoms with two bonds each has no chain end: each atom once,
  // from the start atom's second partner round to the start atom.
  cases.push_back({"cyclohexane", Mol(Carbons(6), RingBonds(6)),
                   {{0, 0}, {1, -1}, {2, -1}, {3, 0}, {2, 1}, {1, 1}}, 3, 0, {5, 6, 1, 2, 3, 4}});
  for (const Case& c : cases) {
    auto g = Graph(*c.mol, c.xy);
    AtListType chain;
    chain.AtList.fill(55);
    EXPECT_EQ(g->FindChainNexttoCursor(c.x, c.y, chain), static_cast<int32_t>(c.chain.size())) << c.what;
    EXPECT_EQ(Chain(chain), c.chain) << c.what;
    EXPECT_EQ(chain.AtList[c.chain.size()], 0) << c.what;
  }
}

TEST(ChemGraphPick, RingWalksStopAtTheStartForEveryRingSize) {
  for (int n = 3; n <= 63; n += 5) {
    std::vector<std::pair<float, float>> xy;
    for (int a = 0; a < n; ++a) xy.push_back({std::cos(6.2832f * a / n) * n, std::sin(6.2832f * a / n) * n});
    auto g = Graph(*Mol(Carbons(n), RingBonds(n)), xy);
    AtListType chain;
    EXPECT_EQ(g->FindChainNexttoCursor(xy[1].first, xy[1].second, chain), n) << n;
    const std::vector<int> atoms = Chain(chain);
    EXPECT_EQ(std::set<int>(atoms.begin(), atoms.end()).size(), static_cast<size_t>(n)) << n;
  }
}

// ---- shape optimisation ------------------------------------------------------------

// The quality of a layout, written out from its definition.
double Quality(const TCTab& t, double D) {
  const int n = t.NAtoms();
  auto dist = [&](int i, int j) {
    double s = 0;
    for (int c = 1; c <= 3; ++c) s += std::pow(double(t.AtCoords(i, c)) - t.AtCoords(j, c), 2);
    return std::sqrt(s);
  };
  double q = 0;
  for (int i = 1; i <= n; ++i)
    for (int j = i + 1; j <= n; ++j) {
      if (t.CheckConnect(i, j) == 0) {
        q += dist(i, j);
        continue;
      }
      q -= 0.5 * std::pow(dist(i, j) - D, 2);
      for (int k = 1; k <= kMaxAtomBonds; ++k) {
        const int ki = t.AtConnTo(i, k), kj = t.AtConnTo(j, k);
        if (ki != 0 && ki != j) q -= 0.5 * std::pow(dist(j, ki) - 1.732 * D, 2);
        if (kj != 0 && kj != i) q -= 0.5 * std::pow(dist(i, kj) - 1.732 * D, 2);
      }
    }
  return q;
}

uint32_t SeedAfter(uint32_t seed, int draws) {
  for (int k = 0; k < draws; ++k) seed = seed * 134775813u + 1u;
  return seed;
}

TEST(ChemGraphOptimize, OneAtomKeepsEveryMoveOfItsHundredSteps) {
  TRestore keep(RandSeed, 4711u);
  auto g = Graph(*Mol("C", ""), {{100, 100}});
  int changes = 0;
  g->Structure->OnChange = [&](TObject*) { ++changes; };
  g->OptimizeMolShape(20);
  // 50 odd steps draw atom, u, v; 50 even ones twice that.
  EXPECT_EQ(RandSeed, SeedAfter(4711u, 50 * 3 + 50 * 6));
  EXPECT_EQ(changes, 50 * 2 + 50 * 4);  // two coordinate writes per move, no restore
  EXPECT_NE(g->Structure->AtCoords(1, 1), 100.0f);
  EXPECT_EQ(Quality(*g->Structure, 20), 0.0);
}

TEST(ChemGraphOptimize, NothingToDo) {
  TRestore keep(RandSeed, 99u);
  for (int32_t dist : {0, -3}) {
    auto g = Graph(*Mol("C C", "1-2"), {{0, 0}, {1, 0}});
    g->OptimizeMolShape(dist);
    EXPECT_EQ(g->Structure->AtCoords(2, 1), 1.0f);
  }
  Graph(*Mol("", ""))->OptimizeMolShape(10);
  EXPECT_EQ(RandSeed, 99u);
}

TEST(ChemGraphOptimize, TheFirstMove) {
  // The first step draws the atom, then u and v, and moves the atom by
  // (u - D) x 1.09 and (v - D) x 1.09, each coordinate stored as a Single.
  TRestore keep(RandSeed, 123u);
  auto g = Graph(*Mol("C C C", "1-2 2-3"), {{0, 0}, {10, 0}, {20, 5}});
  uint32_t seed = 123u;
  auto draw = [&](uint32_t n) {
    seed = seed * 134775813u + 1u;
    return static_cast<int32_t>((uint64_t{seed} * n) >> 32);
  };
  const int a = draw(3) + 1, u = draw(20), v = draw(20);
  const float x = static_cast<float>(g->Structure->AtCoords(a, 1) + (u - 10) * 1.09);
  const float y = static_cast<float>(g->Structure->AtCoords(a, 2) + (v - 10) * 1.09);
  int changes = 0;
  float seenX = 0, seenY = 0;
  g->Structure->OnChange = [&](TObject*) {
    if (++changes == 2) seenX = g->Structure->AtCoords(a, 1), seenY = g->Structure->AtCoords(a, 2);
  };
  g->OptimizeMolShape(10);
  EXPECT_EQ(seenX, x);
  EXPECT_EQ(seenY, y);
  EXPECT_EQ(RandSeed, SeedAfter(123u, 150 * 3 + 150 * 6));  // 300 steps for three atoms
}

std::vector<std::unique_ptr<TCTab>> NciStructures() {
  std::vector<std::unique_ptr<TCTab>> all;
  TTextFile F(std::string(QEL_TEST_DATA_DIR) + "/nci_rings.sdf");
  F.Reset();
  TProps props;
  for (;;) {
    auto t = std::make_unique<TCTab>(nullptr);
    if (!t->ReadFromMDLSDFile(F, props)) break;
    all.push_back(std::move(t));
  }
  return all;
}

TEST(ChemGraphOptimize, NciPropertiesQualityBondsAndRepeatability) {
  const auto all = NciStructures();
  ASSERT_EQ(all.size(), 300u);
  TRestore keep(RandSeed);
  int improved = 0;
  for (size_t m = 0; m < all.size(); ++m) {
    const TCTab& t = *all[m];
    double minX, minY, maxX, maxY, cx, cy;
    const int32_t D = std::max<int32_t>(1, static_cast<int32_t>(std::lround(t.CalcMolExtents(minX, minY, maxX, maxY, cx, cy))));
    const double q0 = Quality(t, D);
    RandSeed = static_cast<uint32_t>(1000 + m);
    auto g = Graph(t);
    g->OptimizeMolShape(D);
    const TCTab& r = *g->Structure;
    const double q = Quality(r, D);
    EXPECT_GE(q, q0 - 1e-9 * std::abs(q0)) << t.StrucName();
    improved += q > q0;
    // Only coordinates change: elements, charges and every bond stay.
    EXPECT_EQ(r.CompareWith(t) & ~uint16_t{0x0E00}, 0) << t.StrucName();
    EXPECT_EQ(r.CoordinatesPresent(), true);
    if (m % 10 == 0) {
      RandSeed = static_cast<uint32_t>(1000 + m);
      auto again = Graph(t);
      again->OptimizeMolShape(D);
      EXPECT_EQ(again->Structure->CompareWith(r), 0) << t.StrucName();
    }
  }
  EXPECT_GT(improved, 250);
}

}  // namespace
