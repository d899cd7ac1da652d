// Hydrogen counts, molecular formula and fragment counts of a connection table.
#include <algorithm>
#include <array>
#include <functional>

#include "qel/chem/Qel_cdata.h"
#include "qel/chem/Qel_cform.h"
#include "qel/chem/Qel_cstruct.h"

namespace qel {

namespace {

// Derives chemical figures from the atom and bond lists of a connection table: hydrogen counts
// from standard valences, and from those the formula and the molecular weight. A second group
// packs an atom with its neighbours into an integer code, turns such a code into text, and counts
// bond types and functional groups. Hydrogens are credited to the heavy atom that bears them, so
// the formula and weight loops skip hydrogen entries and use the summed count instead. An element
// without a standard valence here gets 0 and so reports only its drawn hydrogens.
int StdValence(int z) {
  switch (z) {
    case 1: case 9: case 17: case 35: case 53: return 1;
    case 8: case 16: return 2;
    case 5: case 7: case 15: return 3;
    case 6: case 14: case 32: return 4;
    default: return 0;
  }
}

// Element index of the fragment code, 0 for an element outside it.
int FragIndex(int z) {
  switch (z) {
    case 1: return 1;
    case 5: return 2;
    case 6: return 3;
    case 7: return 4;
    case 8: return 5;
    case 9: return 6;
    case 14: return 7;
    case 15: return 8;
    case 16: return 9;
    case 17: return 10;
    case 33: return 11;
    case 35: return 12;
    case 50: return 13;
    case 53: return 14;
    default: return 0;
  }
}

// Indexed by the value FragIndex returns, so the two must change together. Sixteen entries cover
// the whole four-bit field that FragmentStr masks out.
const char* const kFragNames[16] = {"", "H", "B", "C", "N", "O", "F", "Si", "P", "S", "Cl", "As", "Br", "Sn", "I", "RR"};

}  // namespace

int32_t TCTab::NrHAtoms(int32_t AtIx) const {
  const CTElem* e = Entry(AtIx);
  if (!e || e->AtNum == 1) return 0;
  int h = 0, s = 0, r = 0;
  bool cTripleIso = false;
  for (int k = 0; k < kMaxAtomBonds && e->ConnTo[k] != 0; ++k) {
    const CTElem* o = Entry(e->ConnTo[k]);
    if (!o) continue;
    const int t = e->TypConn[k];
    if (o->AtNum == 1) ++h;
    // An aromatic bond adds 1 here, and r adds one more per atom however many aromatic bonds it
    // has: a benzene carbon has s = 2 and r = 1, which leaves 4 - 2 - 1 = 1 hydrogen.
    s += t == 4 ? 1 : t;
    if (t == 4) r = 1;
    if (t == 3 && o->AtNum == 6 && NBonds(e->ConnTo[k]) == 1) cTripleIso = true;
  }
  const int v = StdValence(e->AtNum);
  // s already contains the bonds to drawn hydrogens, so h is added back to give drawn plus implied
  // ones. A singly bonded oxygen of charge -1 gives 2 - 1 - 0 + 0 - 1 = 0.
  if (v > s + r) return v - s - r + h + e->Charge;
  // The terminal carbon of an isocyanide reports 4 - 3 = 1 hydrogen; the -1 on its nitrogen
  // cancels that in the CalcMissingH sum, so a single atom's result can be negative.
  if (e->AtNum == 7 && cTripleIso) return -1;
  // Phosphorus with a bond sum of 4 is taken as five-valent, which implies one more hydrogen.
  if (e->AtNum == 15 && s == 4) return h + 1;
  return h;
}

int32_t TCTab::CalcMissingH() const {
  int32_t sum = 0;
  for (int a = 1; a <= FNumValidAtoms; ++a) sum += NrHAtoms(a);
  return sum;
}

bool TCTab::CalcMolecularFormula(TFormulaRec& BForm) const {
  struct TGroup {
    int z, w, n;
  };
  std::array<TGroup, kMaxFormulaParts> groups{};
  int ng = 0;
  if (const int h = CalcMissingH(); h > 0) groups[ng++] = {1, 1, h};
  for (int a = 1; a <= FNumValidAtoms; ++a) {
    const CTElem& e = FAtomEntries[a - 1];
    if (e.AtNum == 1) continue;
    // Element and mass number must both match, so isotopes of a heavy element become separate
    // parts.
    auto g = std::find_if(groups.begin(), groups.begin() + ng,
                          [&](const TGroup& x) { return x.z == e.AtNum && x.w == e.AtWeight; });
    if (g != groups.begin() + ng) {
      ++g->n;
    } else {
      // BForm is assigned only at the end, so the caller's formula is unchanged when the parts run
      // out.
      if (ng == kMaxFormulaParts) return false;
      groups[ng++] = {e.AtNum, e.AtWeight, 1};
    }
  }
  TFormulaRec f;
  bool used[kMaxFormulaParts]{};
  auto put = [&](int i) {
    f.AtNum[f.FLeng] = static_cast<uint8_t>(groups[i].z);
    f.AtWgt[f.FLeng] = static_cast<uint8_t>(groups[i].w);
    // The count is stored in a byte: 300 atoms are capped at 255 instead of wrapping to 44.
    f.AtCnt[f.FLeng] = static_cast<uint8_t>(std::min(groups[i].n, 255));
    ++f.FLeng;
    used[i] = true;
  };
  // Carbon and hydrogen lead; elements not in this list follow in order of first appearance.
  for (const int z : {6, 1, 7, 8, 16, 15, 9, 17, 35, 53})
    for (int i = 0; i < ng; ++i)
      if (groups[i].z == z) put(i);
  for (int i = 0; i < ng; ++i)
    if (!used[i]) put(i);
  BForm = f;
  return true;
}

double TCTab::CalcChemMolWeight() const {
  double w = CalcMissingH() * ChemAtWeight(1);
  // The weight depends on the element alone; an atom's own mass number is not used.
  for (int a = 1; a <= FNumValidAtoms; ++a)
    if (FAtomEntries[a - 1].AtNum != 1) w += ChemAtWeight(FAtomEntries[a - 1].AtNum);
  return w;
}

int32_t TCTab::FragmentCode(int32_t AtIx, int32_t& NOuterBonds) const {
  NOuterBonds = 0;
  const CTElem* e = Entry(AtIx);
  const int idx = e ? FragIndex(e->AtNum) : 0;
  if (idx == 0) return -1;
  std::array<int, kMaxAtomBonds> parts{};
  int n = 0;
  for (int k = 0; k < kMaxAtomBonds && e->ConnTo[k] != 0; ++k) {
    const CTElem* o = Entry(e->ConnTo[k]);
    const int oi = o ? FragIndex(o->AtNum) : 0;
    if (oi == 0) return -1;
    // Leaves out the neighbour's bond back to this atom. After a negative return the sum may be
    // partial.
    NOuterBonds += NBonds(e->ConnTo[k]) - 1;
    // The mask turns aromatic type 4 into 0, so a part fits six bits: the largest is 4 * 14 + 3 =
    // 59.
    parts[n++] = 4 * oi + (e->TypConn[k] & 3);
  }
  if (n > 4) return -2;
  // Sorting makes the code independent of the order in which the bonds were entered.
  std::sort(parts.begin(), parts.begin() + n, std::greater<>());
  int32_t code = idx;
  // Parts start at bits 4, 10, 16 and 22. Acetone's central carbon has parts 22, 13, 13 and gives
  // 3 + 352 + 13312 + 851968 = 865635, which FragmentStr shows as "C2O1C1C".
  for (int j = 1; j <= n; ++j) code += parts[j - 1] << (6 * j - 2);
  return code;
}

std::string FragmentStr(int32_t code) {
  if (code < 0) return "ERROR";
  std::string s = kFragNames[code & 15];
  int32_t c = code >> 4;
  for (int i = 0; i < 4 && c != 0; ++i, c >>= 6) {
    s += "4123"[c & 3];
    s += kFragNames[(c >> 2) & 15];
  }
  return s;
}

int32_t TCTab::FragmentCount(FrgType FrgCode) const {
  const int n = FNumValidAtoms;
  auto Z = [&](int a) -> int { return a >= 1 && a <= n ? FAtomEntries[a - 1].AtNum : 0; };
  auto Nb = [&](int a) { return NBonds(a); };
  auto To = [&](int a, int k) -> int { return FAtomEntries[a - 1].ConnTo[k - 1]; };
  auto Typ = [&](int a, int k) -> int { return FAtomEntries[a - 1].TypConn[k - 1]; };
  auto countBonded = [&](int a, int z, int type) {
    int c = 0;
    for (int k = 1; k <= Nb(a); ++k)
      if (Z(To(a, k)) == z && Typ(a, k) == type) ++c;
    return c;
  };
  auto hasAromatic = [&](int a) {
    if (a < 1 || a > n) return false;
    for (int k = 1; k <= Nb(a); ++k)
      if (Typ(a, k) == 4) return true;
    return false;
  };
  auto isCarbonyl = [&](int a) { return Z(a) == 6 && countBonded(a, 8, 2) > 0; };
  // Rejects nitrogens next to another nitrogen or a carbonyl carbon, so hydrazines and amides are
  // not counted as amines.
  auto plainAmineNeighbours = [&](int a) {
    for (int k = 1; k <= Nb(a); ++k)
      if (Typ(a, k) != 1 || Z(To(a, k)) == 7 || isCarbonyl(To(a, k))) return false;
    return true;
  };

  // Bond counters see every bond from both ends.
  auto bonds = [&](int type, bool cc) {
    int c = 0;
    for (int a = 1; a <= n; ++a)
      for (int k = 1; k <= Nb(a); ++k)
        if (Typ(a, k) == type && (!cc || (Z(a) == 6 && Z(To(a, k)) == 6))) ++c;
    return c / 2;
  };
  switch (FrgCode) {
    case NSglBnd: return bonds(1, false);
    case NCCSgl: return bonds(1, true);
    case NDblBnd: return bonds(2, false);
    case NCCDbl: return bonds(2, true);
    case NTrplBnd: return bonds(3, false);
    case NCCTrpl: return bonds(3, true);
    case NAroBnd: return bonds(4, false);
    default: break;
  }

  int count = 0;
  for (int a = 1; a <= n; ++a) {
    const int z = Z(a), nb = Nb(a);
    bool hit = false;
    switch (FrgCode) {
      case NBranch: hit = nb > 2; break;
      case XCnt: hit = z == 17 || z == 35; break;
      case COOH:
      case COO:
        // The singly bonded oxygen decides: with no further bond it makes an acid, otherwise an
        // ester. A carbon counts once at most.
        if (z == 6 && nb == 3 && countBonded(a, 8, 2) > 0)
          for (int k = 1; k <= 3; ++k)
            if (Z(To(a, k)) == 8 && Typ(a, k) == 1 && ((Nb(To(a, k)) == 1) == (FrgCode == COOH))) hit = true;
        break;
      case NO2: {
        const int d = countBonded(a, 8, 2), s = countBonded(a, 8, 1);
        // Accepts both drawings of a nitro group: two double bonds, or one double and one single
        // bond with charge +1 on nitrogen.
        hit = z == 7 && nb == 3 && (d == 2 || (d == 1 && s == 1 && FAtomEntries[a - 1].Charge == 1));
        break;
      }
      case AnyCO: hit = z == 6 && nb <= 3 && countBonded(a, 8, 2) > 0; break;
      case AroCl: hit = z == 17 && nb > 0 && hasAromatic(To(a, 1)); break;
      case AroBr: hit = z == 35 && nb > 0 && hasAromatic(To(a, 1)); break;
      case AnyOH: hit = z == 8 && nb == 1 && Typ(a, 1) == 1; break;
      case PhOH: hit = z == 8 && nb == 1 && Typ(a, 1) == 1 && Z(To(a, 1)) == 6 && hasAromatic(To(a, 1)); break;
      case NH2: hit = z == 7 && nb == 1 && plainAmineNeighbours(a); break;
      case NHR: hit = z == 7 && nb == 2 && plainAmineNeighbours(a); break;
      case NR2: hit = z == 7 && nb == 3 && plainAmineNeighbours(a); break;
      case NCON: hit = z == 6 && nb == 3 && countBonded(a, 8, 2) == 1 && countBonded(a, 7, 1) == 2; break;
      case CN: hit = z == 6 && nb == 2 && countBonded(a, 7, 3) > 0; break;
      case CONR2: hit = z == 6 && nb == 3 && countBonded(a, 8, 2) == 1 && countBonded(a, 7, 1) == 1; break;
      case CHO:
        hit = z == 6 && nb <= 2 && !(nb == 2 && Typ(a, 1) == 2 && Typ(a, 2) == 2) && countBonded(a, 8, 2) > 0;
        break;
      case COX:
        if (z == 6 && nb <= 3 && countBonded(a, 8, 2) > 0)
          for (int k = 1; k <= nb; ++k) hit = hit || Z(To(a, k)) == 17 || Z(To(a, k)) == 35 || Z(To(a, k)) == 53;
        break;
      case AnySO: hit = z == 16 && nb <= 3 && countBonded(a, 8, 2) > 0; break;
      case OCH3:
        hit = z == 8 && nb == 2 && ((Z(To(a, 1)) == 6 && Nb(To(a, 1)) == 1) || (Z(To(a, 2)) == 6 && Nb(To(a, 2)) == 1));
        break;
      case NO: hit = z == 7 && nb == 2 && countBonded(a, 8, 2) > 0; break;
      case NNH2:
        // Adds to count directly because one nitrogen can match on both sides: the middle atom of
        // N-N-N with single bonds gives 2.
        if (z == 7 && nb == 2) {
          auto terminalN = [&](int b) { return Z(b) == 7 && Nb(b) == 1 && Typ(b, 1) < 3; };
          count += (Typ(a, 1) == 1 && terminalN(To(a, 2))) + (Typ(a, 2) == 1 && terminalN(To(a, 1)));
        }
        break;
      default: break;
    }
    count += hit;
  }
  return count;
}

}  // namespace qel
