// The structure drawing's picking of rings and chains, and the shape
// optimisation by random search.
#include <algorithm>
#include <cmath>
#include <vector>

#include "qel/chem/Qel_chemgrph.h"
#include "qel/core/Qel_univconst.h"
#include "qel/numerics/Qel_math1.h"
#include "qel/platform/System.h"

namespace qel {

namespace {

// The root is left out because callers only compare the values. A coordinate that is NaN or
// infinite makes the result non-finite, and both pickers pass over such an atom.
double SquaredDistance(const TCTab& t, int32_t a, float x, float y) {
  const double dx = double(t.AtCoords(a, 1)) - x, dy = double(t.AtCoords(a, 2)) - y;
  return dx * dx + dy * dy;
}

}  // namespace

// Works in two stages: the nearest atom alone decides if it has at most one smallest ring,
// otherwise the rings of up to six near atoms are compared.
void TChemGraph::FindRingNextToCursor(float x, float y, RingType& Ring) {
  TCTab& t = *Structure;
  const int32_t n = t.NAtoms();
  std::array<double, 6> dist;
  dist.fill(2000000000.0);
  std::array<int32_t, 6> atoms{};
  for (int32_t a = 1; a <= n; ++a) {
    const double d = SquaredDistance(t, a, x, y);
    if (!std::isfinite(d)) continue;
    // The returned index also places the atom number, so atoms[i] stays the atom at distance
    // dist[i]; both arrays must be changed together.
    const int32_t ix = SortIntoArray(std::span<double>(dist), d, true, true);
    if (ix >= 0) InsertIntoArray(std::span<int32_t>(atoms), a, ix);
  }
  RingListType rings;
  t.FindShortestRings(atoms[0], rings);
  if (rings.NrOfRings <= 1) {
    if (rings.NrOfRings == 1)
      Ring = rings.RList[0];
    else
      Ring.RingSize = 0;
    return;
  }
  // The nearest atom lies in several smallest rings: the rings of the six
  // nearest atoms compete by their summed distances.
  const RingType first = rings.RList[0];
  RingListType candidates;
  for (int32_t a : atoms) {
    // With fewer than six atoms placed, the remaining slots still hold 0, which is no atom.
    if (a == 0) continue;
    t.FindShortestRings(a, rings);
    // Fused rings turn up once for each near atom they contain, so duplicates are dropped before
    // they use up the limited list.
    for (int32_t r = 0; r < rings.NrOfRings && candidates.NrOfRings < kMaxRingsInList; ++r)
      if (!RingInRingList(rings.RList[r], candidates)) candidates.RList[candidates.NrOfRings++] = rings.RList[r];
  }
  double best = 2000000000.0;
  const RingType* chosen = &first;
  for (int32_t r = 0; r < candidates.NrOfRings; ++r) {
    const RingType& ring = candidates.RList[r];
    // The sum of |dx| + |dy| is not divided by the ring size. From (1, 1), a square with corners
    // (0, 0) and (2, 2) scores 4 x 2 = 8. On a tie the ring found earlier stays.
    double sum = 0;
    for (int32_t k = 0; k < ring.RingSize && k < kMaxRingSize; ++k)
      sum += std::abs(double(t.AtCoords(ring.AtList[k], 1)) - x) + std::abs(double(t.AtCoords(ring.AtList[k], 2)) - y);
    if (sum < best) {
      best = sum;
      chosen = &ring;
    }
  }
  Ring = *chosen;
}

// Collects one side of the start atom downwards from the top of slot, shifts that part to the
// front, then appends the other side behind the start atom.
int32_t TChemGraph::FindChainNexttoCursor(float x, float y, AtListType& ChainAtoms) {
  const TCTab& t = *Structure;
  const int32_t n = t.NAtoms();
  int32_t start = 0;
  double best = static_cast<double>(uc_MaxDouble);
  for (int32_t a = 1; a <= n; ++a) {
    if (t.NBonds(a) > 2) continue;
    const double d = SquaredDistance(t, a, x, y);
    if (d < best) {
      best = d;
      start = a;
    }
  }
  auto partner = [&](int32_t a, int32_t k) {
    const int32_t b = t.AtConnTo(a, k);
    return b <= n ? b : 0;
  };
  // The walk from an atom onwards, away from the one it was reached from:
  // on through atoms of exactly two bonds, ending after the first other one,
  // or before the start atom when the walk went round a ring.
  std::array<int32_t, kMaxCTabAtoms + 1> slot{};  // slot[1..63]
  // Returns the last slot written, or 0 if pos was already out of range. The atom that ends the
  // walk is listed too, since it is stored before its bonds are counted.
  auto walk = [&](int32_t from, int32_t cur, int32_t pos, int32_t step, bool& closed) {
    int32_t last = 0;
    while (pos >= 1 && pos <= kMaxCTabAtoms) {
      slot[pos] = cur;
      last = pos;
      pos += step;
      if (t.NBonds(cur) != 2) break;
      const int32_t p1 = partner(cur, 1), p2 = partner(cur, 2);
      const int32_t next = p1 != from ? p1 : p2;
      if (next == start || next == 0) {
        closed = next == start;
        break;
      }
      from = cur;
      cur = next;
    }
    return last;
  };
  const int32_t r = start ? partner(start, 1) : 0, tt = start ? partner(start, 2) : 0;
  slot[kMaxCTabAtoms] = start;
  int32_t low = kMaxCTabAtoms;
  bool closed = false;
  if (r != 0) low = walk(start, r, kMaxCTabAtoms - 1, -1, closed);
  // With two atoms found on this side, low is kMaxCTabAtoms - 2 and count is 3, the start atom
  // included.
  int32_t count = kMaxCTabAtoms - low + 1;
  // The ranges may overlap, which a forward copy allows because the target begins before the
  // source. The start atom ends up in slot[count].
  if (low > 1) std::copy(slot.begin() + low, slot.end(), slot.begin() + 1);
  const int32_t rEnd = slot[1];
  int32_t tEnd = start;
  // A closed first walk has already listed the whole ring; a second one would list its atoms
  // again.
  if (tt != 0 && !closed) {
    bool again = false;
    const int32_t high = walk(start, tt, count + 1, 1, again);
    if (high > count) {
      count = high;
      tEnd = slot[high];
    }
  }
  if (t.AtCoords(rEnd, 1) > t.AtCoords(tEnd, 1)) std::reverse(slot.begin() + 1, slot.begin() + 1 + count);
  ChainAtoms.NrAtoms = count;
  ChainAtoms.AtList.fill(0);
  std::copy(slot.begin() + 1, slot.begin() + 1 + count, ChainAtoms.AtList.begin());
  return count;
}

void TChemGraph::OptimizeMolShape(int32_t IdealDist) {
  if (IdealDist <= 0) return;
  TCTab& t = *Structure;
  const int32_t n = t.NAtoms();
  const double D = IdealDist;
  // The bonds do not change: partners and bonded pairs are read once.
  std::vector<std::vector<int32_t>> partners(static_cast<size_t>(n) + 1);
  std::vector<uint8_t> bonded(static_cast<size_t>(n + 1) * (n + 1), 0);
  for (int32_t i = 1; i <= n; ++i)
    for (int32_t k = 1; k <= kMaxAtomBonds; ++k) {
      const int32_t b = t.AtConnTo(i, k);
      if (b < 1 || b > n) continue;
      partners[i].push_back(b);
      bonded[static_cast<size_t>(i) * (n + 1) + b] = 1;
    }
  std::vector<double> dist(static_cast<size_t>(n + 1) * (n + 1), 0);
  std::vector<std::array<double, 3>> at(static_cast<size_t>(n) + 1);
  auto d = [&](int32_t i, int32_t j) { return dist[static_cast<size_t>(i) * (n + 1) + j]; };
  // Two bonds of length D at 120 degrees put their outer atoms 1.732 D apart, so D = 10 aims at
  // 17.32.
  const double angleDist = 1.732 * D;
  // Rereads the coordinates from the table, so it rates positions as stored, after rounding to
  // float. It refills dist on both sides of the diagonal, so d(i, j) works in either order.
  auto quality = [&] {
    for (int32_t i = 1; i <= n; ++i)
      for (int32_t c = 0; c < 3; ++c) at[i][c] = t.AtCoords(i, c + 1);
    for (int32_t i = 1; i <= n; ++i)
      for (int32_t j = 1; j < i; ++j) {
        const double dx = at[i][0] - at[j][0], dy = at[i][1] - at[j][1], dz = at[i][2] - at[j][2];
        dist[static_cast<size_t>(i) * (n + 1) + j] = dist[static_cast<size_t>(j) * (n + 1) + i] =
            std::sqrt(dx * dx + dy * dy + dz * dz);
      }
    double q = 0;
    for (int32_t i = 1; i <= n; ++i)
      for (int32_t j = i + 1; j <= n; ++j) {
        if (!bonded[static_cast<size_t>(i) * (n + 1) + j]) {
          q += d(i, j);
          continue;
        }
        // With D = 10 a bond of length 12 costs 0.5 x 2 x 2 = 2. An angle i-j-k is met from both
        // of its bonds, so its penalty is subtracted twice.
        q -= 0.5 * (d(i, j) - D) * (d(i, j) - D);
        for (int32_t k : partners[i])
          if (k != j) q -= 0.5 * (d(j, k) - angleDist) * (d(j, k) - angleDist);
        for (int32_t k : partners[j])
          if (k != i) q -= 0.5 * (d(i, k) - angleDist) * (d(i, k) - angleDist);
      }
    return q;
  };
  TCTab backup(nullptr);
  backup.CopyFrom(t);
  double kept = quality();
  // Doubling is done in 64 bits and capped, so a large IdealDist cannot overflow.
  const int32_t range = static_cast<int32_t>(std::min<int64_t>(2 * int64_t{IdealDist}, INT32_MAX));
  auto move = [&](double f) {
    // Atom, x and y are drawn in this fixed order; changing it would change the result for a given
    // seed. With D = 30, u runs from 0 to 59 and the shift from -30 to 29, times f. The third
    // coordinate is never moved.
    const int32_t a = Random(n) + 1;
    const int32_t u = Random(range), v = Random(range);
    t.SetAtCoords(a, 1, static_cast<float>(t.AtCoords(a, 1) + (u - D) * f));
    t.SetAtCoords(a, 2, static_cast<float>(t.AtCoords(a, 2) + (v - D) * f));
  };
  const int64_t steps = 100 * int64_t{n};
  for (int64_t i = 1; i <= steps; ++i) {
    const double f = (110.0 - double(i)) / 100;
    move(f);
    if (i % 2 == 0) move(f);
    const double q = quality();
    // Restoring the whole table undoes both moves of an even step. Equal quality counts as
    // accepted, so backup and kept always describe the same layout.
    if (q < kept) {
      t.CopyFrom(backup);
    } else {
      backup.CopyFrom(t);
      kept = q;
    }
  }
}

}  // namespace qel
