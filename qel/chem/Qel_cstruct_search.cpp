// Substructure search and atom templates.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>

#include "qel/chem/Qel_cstruct.h"
#include "qel/platform/Exceptions.h"
#include "qel/platform/detail/NoCancel.h"

namespace qel {

namespace {

// One name shared by the whole process, created on first use; the getter and setter below both
// work on this string.
std::string& TraceFileName() {
  static std::string name = "substrct.txt";
  return name;
}

// The trace file's descriptor, closed on every way out (a cancellation at
// the write too); the close never acts on a cancellation.
struct TTraceFd {
  int Fd;
  ~TTraceFd() {
    const detail::TCancelHeld held;
    ::close(Fd);
  }
};

// Appends without following a symbolic link planted under the name.
void AppendTrace(const std::string& FileName, const std::string& Text) {
  const int fd = ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
  // A missing path is reported as code 2, every other failure to open as code 5.
  if (fd < 0) throw EInOutError(InOutErrorMessage(errno == ENOENT ? 2 : 5), errno == ENOENT ? 2 : 5);
  // Takes over the descriptor only after the check, so the destructor never sees a negative one.
  const TTraceFd file{fd};
  size_t done = 0;
  while (done < Text.size()) {
    // A write may take only part of the text, so the loop goes on from what is done. An
    // interrupted call is repeated; a result of zero counts as failure, since retrying it could
    // loop forever.
    const ssize_t w = ::write(fd, Text.data() + done, Text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) throw EInOutError(InOutErrorMessage(101), 101);
    done += static_cast<size_t>(w);
  }
}

// Bounds the backtracking of one SearchSubStruc call, summed over all its start atoms. A search
// that runs past it reports no match, so false can also mean that the search was given up.
constexpr long kMaxPairTests = 1000000;

// Independent rings of all fragments together: bonds - atoms + fragments.
// RingsInMolecule counts one fragment only, which undercounts a structure of
// several fragments and would hide a pattern that it contains.
int32_t IndependentRings(const TCTab& t) {
  const int n = t.NAtoms();
  uint8_t root[kMaxCTabAtoms + 1];
  for (int a = 0; a <= n; ++a) root[a] = static_cast<uint8_t>(a);
  auto find = [&](int a) {
    while (root[a] != a) a = root[a] = root[root[a]];
    return a;
  };
  int bonds = 0, fragments = n;
  for (int a = 1; a <= n; ++a)
    for (int k = 1; k <= kMaxAtomBonds; ++k) {
      const int b = t.AtConnTo(a, k);
      if (b == 0) break;
      ++bonds;
      if (b > n) continue;
      // Each bond that joins two separate sets lowers the number of fragments by one; a bond
      // inside a set closes a ring and changes nothing here.
      const int ra = find(a), rb = find(b);
      if (ra != rb) root[ra] = static_cast<uint8_t>(rb), --fragments;
    }
  // Bonds were counted from both ends. Two separate six-membered rings give 24 / 2 - 12 + 2 = 2.
  return bonds / 2 - n + fragments;
}

struct TMatcher {
  const TCTab& t;
  const TCTab& p;
  bool compareBonds;
  bool trace;
  std::string text;
  int np = 0;
  // Pattern atoms in the order in which they are paired; parent holds the earlier neighbour each
  // was reached from, or 0 for the first atom of a fragment.
  uint8_t order[kMaxCTabAtoms]{};
  uint8_t parent[kMaxCTabAtoms + 1]{};
  uint8_t image[kMaxCTabAtoms + 1]{};  // pattern atom -> structure atom, 0 unpaired
  bool used[kMaxCTabAtoms + 1]{};
  AtFlagType& matched;
  long tests = 0;

  TMatcher(const TCTab& T, const TCTab& P, AtFlagType& M, bool Compare)
      : t(T), p(P), compareBonds(Compare), trace(!SubstructTraceFile().empty()), matched(M) {}

  void Line(const std::string& s) {
    if (!trace) return;
    text += s;
    text += "\r\n";
    // Text is gathered and written in pieces of about a megabyte, which spares opening the file
    // for each line.
    if (text.size() > (1u << 20)) Flush();
  }
  void Flush() {
    if (!text.empty()) AppendTrace(SubstructTraceFile(), text);
    text.clear();
  }

  // Breadth-first order of the pattern from the seed; atoms of other
  // fragments follow, each fragment again breadth first.
  void MakeOrder(int seed) {
    np = p.NAtoms();
    bool seen[kMaxCTabAtoms + 1]{};
    int n = 0;
    // Tries the seed first, then 1, 2, 3 and so on; atoms already seen are passed over, so each
    // remaining fragment starts at its lowest atom.
    for (int root = seed, r = 0; n < np; root = ++r) {
      if (root < 1 || root > np || seen[root]) continue;
      seen[root] = true;
      parent[root] = 0;
      // The order array doubles as the queue, starting at this fragment's first entry. A parent
      // thus stands before its children, and Next can rely on its image being set.
      int head = n;
      order[n++] = static_cast<uint8_t>(root);
      while (head < n) {
        const int u = order[head++];
        for (int k = 1; k <= kMaxAtomBonds; ++k) {
          const int v = p.AtConnTo(u, k);
          if (v == 0) break;
          if (v > np || seen[v]) continue;
          seen[v] = true;
          parent[v] = static_cast<uint8_t>(u);
          order[n++] = static_cast<uint8_t>(v);
        }
      }
    }
  }

  // Tests whether structure atom b can stand for pattern atom s, given that pb already stands for
  // ps. Nothing is changed except closure, which goes into the trace.
  bool PairOk(int pb, int ps, int b, int s, bool& closure) {
    closure = false;
    if (used[b] || t.AtNum(b) != p.AtNum(s)) return false;
    // Attribute bits of the pattern are demands: the structure atom must have all of them and may
    // have more. Zero demands nothing.
    const uint8_t need = p.AtAttrib(s);
    if (need != 0 && (t.AtAttrib(b) & need) != need) return false;
    // The structure atom may have further neighbours that the pattern does not mention, but not
    // fewer.
    if (t.NBonds(b) < p.NBonds(s)) return false;
    if (compareBonds && ps != 0 && p.CheckConnect(ps, s) != t.CheckConnect(pb, b)) return false;
    for (int k = 1; k <= kMaxAtomBonds; ++k) {
      const int n = p.AtConnTo(s, k);
      if (n == 0) break;
      // The bond to ps is already given by how b was chosen. Unpaired neighbours are left for
      // their own turn, when this bond is tested from the other side.
      if (n == ps || n > np || image[n] == 0) continue;
      closure = true;
      const uint8_t tb = t.CheckConnect(image[n], b);
      if (tb == 0 || (compareBonds && tb != p.CheckConnect(n, s))) return false;
    }
    return true;
  }

  bool Visit(int depth, int pb, int ps, int b, int s) {
    if (trace)
      Line("level=" + std::to_string(depth) + "  " + std::to_string(pb) + " " + std::to_string(ps) + " " +
           std::to_string(b) + " " + std::to_string(s));
    bool closure = false;
    // The count comes first, so that failed pairs use up the limit too; past it PairOk is no
    // longer called.
    const bool ok = ++tests <= kMaxPairTests && PairOk(pb, ps, b, s, closure);
    Line(std::string(ok ? "T" : "F") + (closure ? " T" : " F"));
    bool found = false;
    if (ok) {
      // The pair must be entered before going deeper, because PairOk and Next read image and used.
      // A failure below takes it back; a success leaves it, so matched ends up holding the atoms
      // found.
      image[s] = static_cast<uint8_t>(b);
      used[b] = true;
      matched[b - 1] = 1;
      found = Next(depth + 1);
      if (!found) {
        image[s] = 0;
        used[b] = false;
        matched[b - 1] = 0;
      }
    }
    Line(found ? "final: T" : "final: F");
    Line("--------------");
    return found;
  }

  // Pairs the pattern atom at position i of the order.
  bool Next(int i) {
    if (i == np) return true;
    if (tests > kMaxPairTests) return false;
    const int s = order[i];
    const int ps = parent[s];
    if (ps != 0) {
      // A bonded pattern atom can only lie next to its parent's image, which limits the candidates
      // to that atom's neighbours.
      const int pb = image[ps];
      for (int k = 1; k <= kMaxAtomBonds; ++k) {
        const int b = t.AtConnTo(pb, k);
        if (b == 0) break;
        if (b <= t.NAtoms() && !used[b] && Visit(i, pb, ps, b, s)) return true;
      }
      return false;
    }
    // The first atom of a further pattern fragment has no paired neighbour, so every unused
    // structure atom of its element is a candidate.
    for (int b = 1; b <= t.NAtoms(); ++b)
      if (!used[b] && t.AtNum(b) == p.AtNum(s) && Visit(i, 0, 0, b, s)) return true;
    return false;
  }
};

}  // namespace

const std::string& SubstructTraceFile() { return TraceFileName(); }
// An empty name switches the trace off for searches started afterwards.
void SetSubstructTraceFile(std::string FileName) { TraceFileName() = std::move(FileName); }

bool TCTab::SumForContained(const TCTab& CTabSmall) const {
  if (CTabSmall.NAtoms() > FNumValidAtoms) return false;
  std::array<int, 256> count{};
  for (int a = 1; a <= FNumValidAtoms; ++a) ++count[FAtomEntries[a - 1].AtNum];
  // Each pattern atom uses up one structure atom of its element. Two nitrogens against one leave
  // the count at -1, and the pattern cannot fit.
  for (int a = 1; a <= CTabSmall.NAtoms(); ++a)
    if (--count[CTabSmall.AtNum(a)] < 0) return false;
  return true;
}

bool TCTab::SearchSubStruc(const TCTab& CTabSmall, AtFlagType& MatchedAtoms, bool CompareBonds) const {
  const int np = CTabSmall.NAtoms();
  // Cheap tests that rule out a match before any backtracking: an empty pattern, too few atoms of
  // an element, or fewer independent rings than the pattern has.
  if (np == 0 || !SumForContained(CTabSmall) || IndependentRings(*this) < IndependentRings(CTabSmall)) return false;
  // The seed is the first atom that is not carbon, as this usually leaves few starting points. The
  // last atom stands as default and is checked after the loop; if it is carbon too, the seed
  // becomes atom 1.
  int seed = np;
  for (int a = 1; a < np; ++a)
    if (CTabSmall.AtNum(a) != 6) {
      seed = a;
      break;
    }
  const bool carbonSeed = CTabSmall.AtNum(seed) == 6;
  if (carbonSeed) seed = 1;
  TMatcher m(*this, CTabSmall, MatchedAtoms, CompareBonds);
  m.MakeOrder(seed);
  bool found = false;
  for (int j = 1; j <= FNumValidAtoms && !found; ++j) {
    if (!carbonSeed && AtNum(j) != CTabSmall.AtNum(seed)) continue;
    MatchedAtoms.fill(0);
    std::fill(std::begin(m.image), std::end(m.image), 0);
    std::fill(std::begin(m.used), std::end(m.used), false);
    found = m.Visit(0, 0, 0, j, seed);
    if (m.tests > kMaxPairTests) found = false;
  }
  if (!found) MatchedAtoms.fill(0);
  if (m.trace) m.Flush();
  return found;
}

// For An and Nb a positive value is required, a negative one excluded and zero ignored: An = -6
// takes every atom except carbon.
void TCTab::MatchAtomTemplate(int8_t An, int8_t Nb, const BondListType& TypB, AtListType& AtomsMatched) const {
  AtomsMatched.NrAtoms = 0;
  AtomsMatched.AtList.fill(0);
  for (int a = 1; a <= FNumValidAtoms; ++a) {
    const CTElem& e = FAtomEntries[a - 1];
    if (An > 0 && e.AtNum != An) continue;
    if (An < 0 && e.AtNum == -An) continue;
    const int nb = NBonds(a);
    if (Nb > 0 && nb != Nb) continue;
    if (Nb < 0 && nb == -Nb) continue;
    // Each wanted bond type needs a bond of its own. With types 1, 1, 2 wanted, an atom whose
    // bonds are 1 and 2 fails at the second 1.
    bool taken[kMaxAtomBonds]{};
    bool ok = true;
    for (int i = 0; i < kMaxAtomBonds && ok; ++i) {
      if (TypB[i] == 0) continue;
      ok = false;
      for (int k = 0; k < nb && !ok; ++k)
        if (!taken[k] && e.TypConn[k] == TypB[i]) ok = taken[k] = true;
    }
    if (ok) AtomsMatched.AtList[AtomsMatched.NrAtoms++] = a;
  }
}

}  // namespace qel
