// Ring perception on a connection table.
#include <algorithm>
#include <cstdint>

#include "qel/chem/Qel_cstruct.h"

namespace qel {

namespace {

using Mask = uint64_t;  // bit a - 1 stands for atom a

// Turns a ring into a set of atoms, so that containment is one bit test whatever atom the ring
// starts at. Atoms 1, 3 and 4 give binary 1101, which is 13. Numbers outside 1 to kMaxCTabAtoms
// are skipped, and that bound must not pass 64, the width of the mask.
Mask RingMask(const RingType& r) {
  Mask m = 0;
  for (int k = 0; k < r.RingSize && k < kMaxRingSize; ++k)
    if (r.AtList[k] >= 1 && r.AtList[k] <= kMaxCTabAtoms) m |= Mask{1} << (r.AtList[k] - 1);
  return m;
}

// Neighbour lists in slot order, bonds that lie on no cycle (bridges) left
// out: no ring can pass them, so the searches never need to enter them.
struct TRingGraph {
  int n = 0;
  uint8_t deg[kMaxCTabAtoms + 1]{};      // ring bonds
  uint8_t nbonds[kMaxCTabAtoms + 1]{};   // all bonds
  uint8_t nb[kMaxCTabAtoms + 1][kMaxAtomBonds]{};

  explicit TRingGraph(const TCTab& t) : n(t.NAtoms()) {
    // Left uninitialised on purpose of use: reads stay below nbonds[a], which counts what was
    // filled in.
    uint8_t all[kMaxCTabAtoms + 1][kMaxAtomBonds];
    for (int a = 1; a <= n; ++a) {
      int d = 0;
      for (int k = 1; k <= kMaxAtomBonds; ++k) {
        const int b = t.AtConnTo(a, k);
        if (b == 0) break;
        if (b <= n) all[a][d++] = static_cast<uint8_t>(b);
      }
      nbonds[a] = static_cast<uint8_t>(d);
    }
    // Bridges by lowest reachable discovery time, iteratively.
    uint8_t disc[kMaxCTabAtoms + 1]{}, low[kMaxCTabAtoms + 1]{}, parent[kMaxCTabAtoms + 1]{}, next[kMaxCTabAtoms + 1]{};
    uint8_t stack[kMaxCTabAtoms + 1];
    int time = 0;
    for (int r = 1; r <= n; ++r) {
      if (disc[r]) continue;
      int sp = 0;
      stack[sp++] = static_cast<uint8_t>(r);
      disc[r] = low[r] = static_cast<uint8_t>(++time);
      parent[r] = 0;
      while (sp) {
        const int u = stack[sp - 1];
        // next[u] keeps its place while a child is explored, so u resumes at the neighbour after
        // the one it descended to. This replaces the call stack of a recursive search.
        if (next[u] < nbonds[u]) {
          const int v = all[u][next[u]++];
          if (!disc[v]) {
            parent[v] = static_cast<uint8_t>(u);
            disc[v] = low[v] = static_cast<uint8_t>(++time);
            stack[sp++] = static_cast<uint8_t>(v);
          } else if (v != parent[u]) {
            // A bond back to an atom seen earlier closes a cycle. The parent is left out, since
            // otherwise each child would reach its parent and no bond would count as a bridge.
            low[u] = std::min(low[u], disc[v]);
          }
        } else {
          --sp;
          const int p = parent[u];
          // low[u] is final once its neighbours are used up, so it is passed up at this point; a
          // root has parent 0 and passes nothing.
          if (p) low[p] = std::min(low[p], low[u]);
        }
      }
    }
    for (int a = 1; a <= n; ++a) {
      int d = 0;
      for (int k = 0; k < nbonds[a]; ++k) {
        const int b = all[a][k];
        // The tree bond parent-child is a bridge when the child reaches no higher.
        const bool isBridge = (parent[b] == a && low[b] > disc[a]) || (parent[a] == b && low[a] > disc[b]);
        if (!isBridge) nb[a][d++] = static_cast<uint8_t>(b);
      }
      deg[a] = static_cast<uint8_t>(d);
    }
  }

  // Length (atoms) of the smallest ring through s and the distances from s;
  // 0 when s lies in no ring.
  int SmallestRing(int s, uint8_t* dist) const {
    uint8_t branch[kMaxCTabAtoms + 1]{};
    uint8_t queue[kMaxCTabAtoms];
    std::fill(dist, dist + kMaxCTabAtoms + 1, uint8_t{0xFF});
    dist[s] = 0;
    int head = 0, tail = 0, best = 0xFF;
    for (int k = 0; k < deg[s]; ++k) {
      const int b = nb[s][k];
      dist[b] = 1;
      // The branch names the neighbour of s through which an atom was first reached, and is
      // inherited along the search.
      branch[b] = static_cast<uint8_t>(b);
      queue[tail++] = static_cast<uint8_t>(b);
    }
    while (head < tail) {
      const int u = queue[head++];
      // Atoms leave the queue in order of distance, so no later one can close a ring shorter than
      // this bound. Atoms not reached by then keep 0xFF, which Visit rejects.
      if (2 * dist[u] + 1 >= best) break;
      for (int k = 0; k < deg[u]; ++k) {
        const int v = nb[u][k];
        if (v == s) continue;
        if (dist[v] == 0xFF) {
          dist[v] = static_cast<uint8_t>(dist[u] + 1);
          branch[v] = branch[u];
          queue[tail++] = static_cast<uint8_t>(v);
        } else if (branch[v] != branch[u]) {
          // Two different branches share no atom but s, so both paths and this bond form a simple
          // ring. In a six-membered ring the branches meet at distances 2 and 3: 2 + 3 + 1 = 6.
          best = std::min(best, dist[u] + dist[v] + 1);
        }
      }
    }
    return best == 0xFF ? 0 : best;
  }
};

struct TRingSearch {
  const TRingGraph& g;
  int s = 0;
  int L = 0;
  uint8_t dist[kMaxCTabAtoms + 1]{};
  bool mark[kMaxCTabAtoms + 1]{};
  uint8_t path[kMaxCTabAtoms + 1]{};
  int len = 0;
  RingListType& list;
  Mask masks[kMaxRingsInList]{};

  TRingSearch(const TRingGraph& G, RingListType& List) : g(G), list(List) {}

  // Visit walks each ring in both directions; the equal mask drops the second walk. Once the list
  // is full, further rings are dropped without a signal.
  void Record() {
    RingType r;
    r.RingSize = static_cast<uint8_t>(len);
    std::copy(path, path + len, r.AtList.begin());
    const Mask m = RingMask(r);
    for (int i = 0; i < list.NrOfRings; ++i)
      if ((masks[i] & m) == m) return;
    if (list.NrOfRings >= kMaxRingsInList) return;
    masks[list.NrOfRings] = m;
    list.RList[list.NrOfRings++] = r;
  }

  // Path-ordered depth-first search; a branch is cut as soon as it can no
  // longer close a ring of L atoms.
  void Visit(int prev, int cur) {
    path[len++] = static_cast<uint8_t>(cur);
    bool closes = false;
    for (int k = 0; k < g.deg[cur]; ++k) {
      const int b = g.nb[cur][k];
      if (b == s && b != prev) {
        closes = true;
        break;
      }
      // Taking b gives len + 1 atoms, and at least dist[b] - 1 more are needed to get back to s,
      // hence len + dist[b] in all.
      if (b != prev && !mark[b] && len + dist[b] <= L) {
        mark[cur] = true;
        Visit(cur, b);
      }
    }
    if (closes && len == L) Record();
    // Path and mark are undone on leaving, so that other paths may pass this atom.
    --len;
    mark[cur] = false;
  }
};

int32_t ShortestRings(const TRingGraph& g, int s, RingListType& list) {
  list.NrOfRings = 0;
  if (s < 1 || s > g.n || g.deg[s] < 2) return 0;
  TRingSearch search(g, list);
  search.s = s;
  // Must run before Visit, which needs both the ring size and the distances filled in here.
  search.L = g.SmallestRing(s, search.dist);
  if (search.L == 0) return 0;
  search.Visit(0, s);
  return list.NrOfRings;
}

}  // namespace

// True also when the atoms of Ring are merely a part of a larger listed ring; the order of atoms
// plays no role.
bool RingInRingList(const RingType& Ring, const RingListType& RingList) {
  const Mask m = RingMask(Ring);
  const int n = std::clamp(RingList.NrOfRings, 0, kMaxRingsInList);
  for (int i = 0; i < n; ++i)
    if ((RingMask(RingList.RList[i]) & m) == m) return true;
  return false;
}

// Bonds - atoms + 1, which holds for one connected fragment. Each bond is counted at both ends,
// hence the halving: ten atoms with eleven bonds give 22 / 2 - 10 + 1 = 2.
int32_t TCTab::RingsInMolecule() const {
  int32_t sum = 0;
  for (int a = 1; a <= FNumValidAtoms; ++a) sum += NBonds(a);
  return sum / 2 - FNumValidAtoms + 1;
}

int32_t TCTab::FindShortestRings(int32_t AtomIx, RingListType& RingList) {
  RingList.NrOfRings = 0;
  for (int a = 1; a <= FNumValidAtoms; ++a) FAtomEntries[a - 1].AtFlag = 0;
  if (AtomIx < 1 || AtomIx > FNumValidAtoms) return 0;
  const TRingGraph g(*this);
  return ShortestRings(g, AtomIx, RingList);
}

// Gathers, atom by atom, the smallest rings through that atom, and keeps those whose atoms are not
// all inside one ring kept before.
int32_t TCTab::FindSSSR(RingListType& RingList) {
  RingList.NrOfRings = 0;
  for (int a = 1; a <= FNumValidAtoms; ++a) FAtomEntries[a - 1].AtFlag = 0;
  const TRingGraph g(*this);
  bool done[kMaxCTabAtoms + 1]{};
  Mask masks[kMaxRingsInList]{};
  RingListType local;
  for (int a = 1; a <= g.n; ++a) {
    if (done[a] || ShortestRings(g, a, local) == 0) continue;
    for (int i = 0; i < local.NrOfRings; ++i) {
      const RingType& r = local.RList[i];
      const Mask m = RingMask(r);
      bool covered = false;
      for (int j = 0; j < RingList.NrOfRings && !covered; ++j) covered = (masks[j] & m) == m;
      if (covered || RingList.NrOfRings >= kMaxRingsInList) continue;
      masks[RingList.NrOfRings] = m;
      RingList.RList[RingList.NrOfRings++] = r;
      // An atom with at most two bonds needs no search of its own once it lies in a kept ring. One
      // with a third bond, such as a fusion atom, is still searched, as another ring may pass it.
      for (int k = 0; k < r.RingSize; ++k)
        if (g.nbonds[r.AtList[k]] <= 2) done[r.AtList[k]] = true;
    }
  }
  return RingList.NrOfRings;
}

int32_t TCTab::CalcAttributes() {
  for (CTElem& e : FAtomEntries) e.Attrib = 0;
  RingListType rings;
  const int32_t n = FindSSSR(rings);
  for (int i = 0; i < n; ++i) {
    const RingType& r = rings.RList[i];
    const uint8_t code = r.RingSize == 5 ? 0x24 : r.RingSize == 6 ? 0x28 : 0x22;
    for (int k = 0; k < r.RingSize; ++k) {
      uint8_t& atb = FAtomEntries[r.AtList[k] - 1].Attrib;
      // A later ring replaces the size code of an earlier one and adds atbMultiRing, so the last
      // ring in the list decides the size code of a shared atom.
      atb = (atb & (atbOtherRing | atbRing5 | atbRing6 | atbRing)) ? (code | atbMultiRing) : code;
    }
  }
  for (int a = 1; a <= FNumValidAtoms; ++a) {
    uint8_t& atb = FAtomEntries[a - 1].Attrib;
    const int nb = NBonds(a);
    // Zero here means that no ring touched the atom. The branch bit must come after this test, or
    // a branched chain atom would no longer read as zero.
    if (atb == 0) atb = nb == 1 ? (atbTerminal | atbChain) : atbChain;
    if (nb > 2) atb |= atbBranch;
  }
  return n;
}

int32_t TCTab::StripfromChains() {
  bool deleted = true;
  // Removing an end atom can make its neighbour the new end, also one already passed, so passes
  // repeat until one deletes nothing.
  while (deleted) {
    deleted = false;
    for (int a = 1; a <= FNumValidAtoms; ++a)
      if (NBonds(a) == 1) {
        DeleteAtom(a);
        deleted = true;
      }
  }
  // A chain 1-2-3 shrinks to one atom without bonds, which the loop above does not take; it is
  // dropped here.
  if (FNumValidAtoms == 1) FNumValidAtoms = 0;
  return FNumValidAtoms;
}

// The search includes AtIx itself, so a caller going on from a found atom passes its number plus
// one; 0 means no end atom is left.
int32_t TCTab::FindNextEndAtom(int32_t AtIx) const {
  for (int a = std::max(AtIx, 1); a <= FNumValidAtoms; ++a)
    if (NBonds(a) == 1) return a;
  return 0;
}

}  // namespace qel
