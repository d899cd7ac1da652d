/*
 * Holds the basic operations on one molecule's connection table: checked access to atoms, editing
 * of atoms and bonds, joining of two tables, comparison and scaling of coordinates. Bonds live as
 * neighbour number and type in parallel slots of each atom, so the edits here mostly keep those
 * lists free of gaps and renumber them when atoms move. EnterConn writes one direction of a bond,
 * and the callers supply the other one. The property setters report through Changed, whereas
 * structural edits such as AddAtom, DeleteAtom, JoinFragment and LinkFragment do not fire
 * OnChange, so a caller that needs the event calls Changed afterwards.
 */
#include "qel/chem/Qel_cstruct.h"

#include <algorithm>

#include "qel/chem/Qel_cdata.h"
#include "qel/platform/System.h"

namespace qel {

namespace {

// Checks against the capacity, not the current count, so EnterConn can store a bond to an atom
// that is yet to be added. JoinFragment depends on this.
bool ValidAtom(int32_t AtIx) { return AtIx >= 1 && AtIx <= kMaxCTabAtoms; }

// Keeps the first slot of every neighbour and closes the gaps.
void CleanBondList(CTElem& e) {
  BondListType conn{}, typ{};
  int n = 0;
  for (int k = 0; k < kMaxAtomBonds; ++k) {
    const uint8_t to = e.ConnTo[k];
    // With neighbours 5, 0, 7, 5 the result is 5, 7: the search covers just the n slots already
    // kept, and the type of the second 5 is dropped.
    if (to == 0 || std::find(conn.begin(), conn.begin() + n, to) != conn.begin() + n) continue;
    conn[n] = to;
    typ[n] = e.TypConn[k];
    ++n;
  }
  // The new lists started zeroed, so the slots after the last neighbour end up with number and
  // type 0.
  e.ConnTo = conn;
  e.TypConn = typ;
}

// Round<int32_t> (to nearest, ties to even) without the library call, for
// the readers that scale every record: the fraction of a value below 2^31 is
// exact.
int32_t RoundScaled(double v) {
  // The negated test also sends NaN to the library rounding, since a comparison with NaN is false.
  if (!(v >= 0 && v < 2147483647.0)) return Round<int32_t>(v);
  // 2.5 gives t = 2, which is even, and stays 2; 3.5 gives t = 3 and becomes 4. The upper bound
  // above keeps t + 1 within int32_t.
  const int32_t t = static_cast<int32_t>(v);
  const double frac = v - t;
  // no branch on the fraction: it is as random as the coordinates
  return t + static_cast<int32_t>((frac > 0.5) | ((frac == 0.5) & (t & 1)));
}

// Changes the letters a to z only and leaves other bytes as they are, independent of the locale.
std::string UpperAscii(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return u;
}

}  // namespace

TCTab::TCTab(TComponent* AOwner) : TComponent(AOwner) {}

// Turns a 1-based atom number into its record, or nullptr outside 1..NAtoms. The indexed
// properties rely on that null for their range check.
const CTElem* TCTab::Entry(int32_t AtIx) const {
  return AtIx >= 1 && AtIx <= FNumValidAtoms ? &FAtomEntries[AtIx - 1] : nullptr;
}
CTElem* TCTab::Entry(int32_t AtIx) {
  return AtIx >= 1 && AtIx <= FNumValidAtoms ? &FAtomEntries[AtIx - 1] : nullptr;
}

// ---- properties ----------------------------------------------------------------------

std::string TCTab::CASNr() const { return FormatCASNr(FCASNr); }

void TCTab::SetCASNr(std::string_view Value) {
  int32_t nr = 0;
  // Refused text leaves the earlier number in place.
  if (ConvertStrToCASNr(Value, nr) && CheckCASNr(nr)) FCASNr = nr;
  Changed();
}

bool TCTab::CheckCASNr(int32_t CASNr) const { return qel::CheckCASNr(CASNr); }

// Slots are neither cleared nor initialised: after the count is raised, the added atoms show
// whatever their slots hold.
void TCTab::SetNAtoms(int32_t Value) { FNumValidAtoms = std::clamp(Value, 0, kMaxCTabAtoms); }

// Presence is judged by value, so a lone atom placed exactly at the origin counts as having no
// coordinates.
bool TCTab::CoordinatesPresent() const {
  for (int32_t i = 0; i < FNumValidAtoms; ++i)
    for (float c : FAtomEntries[i].Coords)
      if (c != 0) return true;
  return false;
}

void TCTab::SetCoordinatesPresent(bool Value) {
  // Coordinates can be erased here but not created, so true has no effect.
  if (Value) return;
  for (int32_t i = 0; i < FNumValidAtoms; ++i) FAtomEntries[i].Coords = {};
  Changed();
}

uint8_t TCTab::AtNum(int32_t AtIx) const { return Entry(AtIx) ? Entry(AtIx)->AtNum : 0; }
uint8_t TCTab::AtWeight(int32_t AtIx) const { return Entry(AtIx) ? Entry(AtIx)->AtWeight : 0; }
uint8_t TCTab::AtFlag(int32_t AtIx) const { return Entry(AtIx) ? Entry(AtIx)->AtFlag : 0; }
uint8_t TCTab::AtAttrib(int32_t AtIx) const { return Entry(AtIx) ? Entry(AtIx)->Attrib : 0; }
int8_t TCTab::AtCharge(int32_t AtIx) const { return Entry(AtIx) ? Entry(AtIx)->Charge : 0; }

uint8_t TCTab::AtConnTo(int32_t AtIx, int32_t ConnIx) const {
  const CTElem* e = Entry(AtIx);
  return e && ConnIx >= 1 && ConnIx <= kMaxAtomBonds ? e->ConnTo[ConnIx - 1] : 0;
}
uint8_t TCTab::AtTypConn(int32_t AtIx, int32_t ConnIx) const {
  const CTElem* e = Entry(AtIx);
  return e && ConnIx >= 1 && ConnIx <= kMaxAtomBonds ? e->TypConn[ConnIx - 1] : 0;
}
float TCTab::AtCoords(int32_t AtIx, int32_t DimIx) const {
  const CTElem* e = Entry(AtIx);
  return e && DimIx >= 1 && DimIx <= 3 ? e->Coords[DimIx - 1] : 0.0f;
}
CTElem TCTab::AtomEntries(int32_t AtIx) const { return Entry(AtIx) ? *Entry(AtIx) : CTElem{}; }

int32_t TCTab::NBonds(int32_t AtIx) const {
  const CTElem* e = Entry(AtIx);
  if (!e) return 0;
  return static_cast<int32_t>(std::count_if(e->ConnTo.begin(), e->ConnTo.end(), [](uint8_t c) { return c != 0; }));
}

void TCTab::SetAtNum(int32_t AtIx, int32_t Value) {
  if (CTElem* e = Entry(AtIx); e && Value >= 1 && Value <= 103) {
    e->AtNum = static_cast<uint8_t>(Value);
    Changed();
  }
}
void TCTab::SetAtWeight(int32_t AtIx, uint8_t Value) {
  if (CTElem* e = Entry(AtIx)) e->AtWeight = Value, Changed();
}
void TCTab::SetAtFlag(int32_t AtIx, uint8_t Value) {
  if (CTElem* e = Entry(AtIx)) e->AtFlag = Value, Changed();
}
void TCTab::SetAtAttrib(int32_t AtIx, uint8_t Value) {
  if (CTElem* e = Entry(AtIx)) e->Attrib = Value, Changed();
}
void TCTab::SetAtCharge(int32_t AtIx, int8_t Value) {
  if (CTElem* e = Entry(AtIx)) e->Charge = Value, Changed();
}
// Writes a single slot as given: the partner atom is not touched and gaps are not closed.
// MakeConnection is the call that keeps both sides in step.
void TCTab::SetAtConnTo(int32_t AtIx, int32_t ConnIx, uint8_t Value) {
  if (CTElem* e = Entry(AtIx); e && ConnIx >= 1 && ConnIx <= kMaxAtomBonds) e->ConnTo[ConnIx - 1] = Value, Changed();
}
void TCTab::SetAtTypConn(int32_t AtIx, int32_t ConnIx, uint8_t Value) {
  if (CTElem* e = Entry(AtIx); e && ConnIx >= 1 && ConnIx <= kMaxAtomBonds) e->TypConn[ConnIx - 1] = Value, Changed();
}
void TCTab::SetAtCoords(int32_t AtIx, int32_t DimIx, float Value) {
  if (CTElem* e = Entry(AtIx); e && DimIx >= 1 && DimIx <= 3) e->Coords[DimIx - 1] = Value, Changed();
}
void TCTab::SetAtomEntries(int32_t AtIx, const CTElem& Value) {
  // Replaces the whole record, including AtDispAtb, which TakeContents and DeleteAtom preserve.
  if (CTElem* e = Entry(AtIx)) *e = Value, Changed();
}

// ---- editing -------------------------------------------------------------------------

void TCTab::Changed() {
  if (OnChange) OnChange(this);
}

void TCTab::Clear() {
  FNumValidAtoms = 0;
  FStrucName.clear();
  FCoordUnit = cuUnknown;
  FCASNr = 0;
  // All 63 slots are reset, not just the used ones, because AddAtom enters bonds into whatever
  // list its slot already has.
  FAtomEntries.fill(CTElem{});
  Changed();
}

void TCTab::ClearAttributes() {
  for (int32_t i = 0; i < FNumValidAtoms; ++i) FAtomEntries[i].Attrib = 0;
}

// Copies the record field by field, leaving the slot's own AtDispAtb alone. Bonds are entered from
// the new atom's side only; the neighbours get theirs from their own records or from
// MakeSymmetricConnections.
bool TCTab::AddAtom(const CTElem& AtomRec) {
  if (FNumValidAtoms >= kMaxCTabAtoms) return false;
  ++FNumValidAtoms;
  CTElem& e = FAtomEntries[FNumValidAtoms - 1];
  e.AtNum = AtomRec.AtNum;
  e.AtWeight = AtomRec.AtWeight;
  e.AtFlag = AtomRec.AtFlag;
  e.Attrib = AtomRec.Attrib;
  e.Charge = AtomRec.Charge;
  e.Coords = AtomRec.Coords;
  for (int k = 0; k < kMaxAtomBonds; ++k)
    if (AtomRec.ConnTo[k] != 0) EnterConn(FNumValidAtoms, AtomRec.ConnTo[k], AtomRec.TypConn[k]);
  return true;
}

// Takes the first slot that names the neighbour or is empty. With 3, 5, 0 a bond to 5 gets its
// type replaced, and a bond to 8 goes into slot 3. Stopping at the first empty slot is correct
// only while lists have no gaps. A new neighbour for a full list is dropped.
void TCTab::EnterConn(int32_t AtIx, int32_t Connto, int32_t TypConn) {
  if (!ValidAtom(AtIx) || !ValidAtom(Connto)) return;
  CTElem& e = FAtomEntries[AtIx - 1];
  for (int k = 0; k < kMaxAtomBonds; ++k) {
    if (e.ConnTo[k] == Connto) {
      e.TypConn[k] = static_cast<uint8_t>(TypConn);
      return;
    }
    if (e.ConnTo[k] == 0) {
      e.ConnTo[k] = static_cast<uint8_t>(Connto);
      e.TypConn[k] = static_cast<uint8_t>(TypConn);
      return;
    }
  }
}

// Type 0 removes the bond, and the result then tells whether either atom listed it.
bool TCTab::MakeConnection(int32_t At1, int32_t At2, uint8_t CType) {
  if (!Entry(At1) || !Entry(At2)) return false;
  if (CType != 0) {
    EnterConn(At1, At2, CType);
    EnterConn(At2, At1, CType);
    return true;
  }
  auto remove = [this](int32_t from, int32_t to) {
    CTElem& e = FAtomEntries[from - 1];
    for (int k = 0; k < kMaxAtomBonds; ++k)
      if (e.ConnTo[k] == to) {
        // Shifting the later slots down keeps the list free of gaps: removing 5 from 3, 5, 8
        // leaves 3, 8, 0.
        for (int m = k; m + 1 < kMaxAtomBonds; ++m) {
          e.ConnTo[m] = e.ConnTo[m + 1];
          e.TypConn[m] = e.TypConn[m + 1];
        }
        e.ConnTo[kMaxAtomBonds - 1] = 0;
        e.TypConn[kMaxAtomBonds - 1] = 0;
        return true;
      }
    return false;
  };
  // Both removals run before the results are combined; a direct || would skip the second one and
  // leave half a bond.
  const bool a = remove(At1, At2);
  const bool b = remove(At2, At1);
  return a || b;
}

// Where the two sides disagree on the type, the lower-numbered atom wins: its pass comes first and
// overwrites the partner's entry, which is then copied back unchanged.
void TCTab::MakeSymmetricConnections() {
  for (int32_t i = 1; i <= FNumValidAtoms; ++i)
    for (int k = 0; k < kMaxAtomBonds; ++k) {
      const CTElem& e = FAtomEntries[i - 1];
      if (e.ConnTo[k] != 0) EnterConn(e.ConnTo[k], i, e.TypConn[k]);
    }
}

uint8_t TCTab::CheckConnect(int32_t At1, int32_t At2) const {
  const CTElem* e = Entry(At1);
  // Without the test on At2, a 0 would match an empty slot.
  if (!e || At2 < 1) return 0;
  for (int k = 0; k < kMaxAtomBonds; ++k)
    if (e->ConnTo[k] == At2) return e->TypConn[k];
  return 0;
}

int32_t TCTab::MaxNBonds(int32_t& AtIx) const {
  // Starting at -1 lets an atom without bonds set AtIx too. Ties go to the lowest number, and an
  // empty table leaves AtIx untouched.
  int32_t best = -1;
  for (int32_t i = 1; i <= FNumValidAtoms; ++i)
    if (const int32_t n = NBonds(i); n > best) {
      best = n;
      AtIx = i;
    }
  return std::max(best, 0);
}

bool TCTab::ContainsUnconnectedAtom() const {
  for (int32_t i = 1; i <= FNumValidAtoms; ++i)
    if (NBonds(i) == 0) return true;
  return false;
}

int32_t TCTab::AtomCount(uint8_t AtNum) const {
  int32_t n = 0;
  for (int32_t i = 0; i < FNumValidAtoms; ++i) n += FAtomEntries[i].AtNum == AtNum;
  return n;
}

// Removes atom D, bonds its neighbours to one another and moves the last atom into the free slot.
// Deleting 3 of 5 atoms turns atom 5 into atom 3, so atom numbers a caller holds may no longer
// fit.
void TCTab::DeleteAtom(int32_t D) {
  if (D < 1 || D > FNumValidAtoms) return;
  const CTElem gone = FAtomEntries[D - 1];
  // Bridge: the neighbours of D become bonded to one another.
  for (int32_t i = 1; i <= FNumValidAtoms; ++i) {
    CTElem& e = FAtomEntries[i - 1];
    auto slot = std::find(e.ConnTo.begin(), e.ConnTo.end(), static_cast<uint8_t>(D));
    if (slot == e.ConnTo.end()) continue;
    e.TypConn[slot - e.ConnTo.begin()] = 0;
    *slot = 0;
    // A terminal atom has no neighbour other than i, so nothing is bridged. In a three-membered
    // ring m may already be listed, and CleanBondList below removes the duplicate.
    for (int k = 0; k < kMaxAtomBonds; ++k) {
      const uint8_t m = gone.ConnTo[k];
      if (m == 0 || m == i) continue;
      auto free = std::find(e.ConnTo.begin(), e.ConnTo.end(), uint8_t{0});
      if (free == e.ConnTo.end()) break;  // a full list keeps the bonds it has
      e.TypConn[free - e.ConnTo.begin()] = gone.TypConn[k];
      *free = m;
    }
  }
  const int32_t last = FNumValidAtoms;
  if (D != last) {
    CTElem& to = FAtomEntries[D - 1];
    // The display attribute belongs to the slot, not to the atom moving in.
    const int32_t disp = to.AtDispAtb;
    to = FAtomEntries[last - 1];
    to.AtDispAtb = disp;
  }
  FAtomEntries[last - 1] = CTElem{};
  --FNumValidAtoms;
  // Bonds to the moved atom must follow it to its new number. This comes after the bridging, which
  // has taken D out of the lists, so that D now means the moved atom alone.
  for (int32_t i = 0; i < FNumValidAtoms; ++i) {
    CTElem& e = FAtomEntries[i];
    for (uint8_t& c : e.ConnTo)
      if (c == last) c = static_cast<uint8_t>(D);
    CleanBondList(e);
  }
}

void TCTab::RemoveHydrogen() {
  int32_t i = 1;
  while (i <= FNumValidAtoms) {
    // The index stays put after a deletion, because the former last atom now has number i and must
    // be tested as well.
    if (FAtomEntries[i - 1].AtNum == 1) DeleteAtom(i);
    else ++i;
  }
}

void TCTab::TakeContents(const TCTab& Source) {
  FNumValidAtoms = Source.FNumValidAtoms;
  FStrucName = Source.FStrucName;
  FCoordUnit = Source.FCoordUnit;
  FCASNr = Source.FCASNr;
  // Copies every slot, even those past the count, while each slot here keeps its own AtDispAtb.
  for (int32_t i = 0; i < kMaxCTabAtoms; ++i) {
    const int32_t disp = FAtomEntries[i].AtDispAtb;
    FAtomEntries[i] = Source.FAtomEntries[i];
    FAtomEntries[i].AtDispAtb = disp;
  }
}

void TCTab::CopyFrom(const TCTab& CTabSource) {
  if (&CTabSource != this) TakeContents(CTabSource);
  Changed();
}

// Merges a fragment by labels: an atom with AtFlag 0 is appended, a labelled one is laid over the
// highest-numbered atom here with the same label. All targets are settled before the first write,
// so a refusal changes nothing.
bool TCTab::JoinFragment(const TCTab& CTabSource) {
  const int32_t n = CTabSource.FNumValidAtoms;
  std::array<int32_t, kMaxCTabAtoms + 1> target{};
  int32_t next = FNumValidAtoms;
  for (int32_t s = 1; s <= n; ++s) {
    const uint8_t label = CTabSource.FAtomEntries[s - 1].AtFlag;
    if (label == 0) {
      target[s] = ++next;
      continue;
    }
    for (int32_t t = FNumValidAtoms; t >= 1 && target[s] == 0; --t)
      if (FAtomEntries[t - 1].AtFlag == label) target[s] = t;
    if (target[s] == 0) return false;
  }
  if (next > kMaxCTabAtoms) return false;
  std::array<CTElem, kMaxCTabAtoms> copy = CTabSource.FAtomEntries;
  for (int32_t s = 0; s < n; ++s)
    for (int k = 0; k < kMaxAtomBonds; ++k) {
      uint8_t& c = copy[s].ConnTo[k];
      // Rewrites bonds to this table's numbering. If fragment atom 1 lands on atom 4 of a
      // five-atom table and atom 2 is new, their bond becomes 4-6. Numbers outside the fragment
      // become empty slots.
      c = c >= 1 && c <= n ? static_cast<uint8_t>(target[c]) : 0;
      if (c == 0) copy[s].TypConn[k] = 0;
    }
  for (int32_t s = 1; s <= n; ++s) {
    const CTElem& src = copy[s - 1];
    // New atoms are appended in the order their targets were handed out, so AddAtom gives each one
    // exactly the number the rewritten bonds use.
    if (target[s] > FNumValidAtoms) {
      AddAtom(src);
      continue;
    }
    // The matched atom takes over element, mass and charge but keeps its label, attributes and
    // coordinates; its bonds are merged with those present.
    CTElem& t = FAtomEntries[target[s] - 1];
    t.AtNum = src.AtNum;
    t.AtWeight = src.AtWeight;
    t.Charge = src.Charge;
    for (int k = 0; k < kMaxAtomBonds; ++k)
      if (src.ConnTo[k] != 0) EnterConn(target[s], src.ConnTo[k], src.TypConn[k]);
  }
  return true;
}

// Appends the whole fragment, then puts a single bond between each former atom and each new atom
// that share a non-zero label. Two atoms with one label on both sides thus give four bonds. A
// result beyond 63 atoms is refused without notice.
void TCTab::LinkFragment(const TCTab& CtabSource) {
  const int32_t n = CtabSource.FNumValidAtoms;
  const int32_t former = FNumValidAtoms;
  if (former + n >= kMaxCTabAtoms + 1) return;
  const std::array<CTElem, kMaxCTabAtoms> src = CtabSource.FAtomEntries;  // the source may be this table
  for (int32_t s = 0; s < n; ++s) {
    CTElem e = src[s];
    for (int k = 0; k < kMaxAtomBonds; ++k)
      if (e.ConnTo[k] != 0) e.ConnTo[k] = static_cast<uint8_t>(e.ConnTo[k] + former);
    FAtomEntries[former + s] = e;
  }
  FNumValidAtoms = former + n;
  for (int32_t i = 1; i <= former; ++i) {
    const uint8_t label = FAtomEntries[i - 1].AtFlag;
    if (label == 0) continue;
    for (int32_t j = former + 1; j <= FNumValidAtoms; ++j)
      if (FAtomEntries[j - 1].AtFlag == label) {
        EnterConn(i, j, 1);
        EnterConn(j, i, 1);
      }
  }
}

// Compares slot by slot, so the same molecule numbered differently, or with its bonds listed in
// another order, counts as different.
uint16_t TCTab::CompareWith(const TCTab& CTabSource) const {
  uint16_t r = 0;
  if (FNumValidAtoms != CTabSource.FNumValidAtoms) r |= 0x0001;
  if (UpperAscii(FStrucName) != UpperAscii(CTabSource.FStrucName)) r |= 0x0002;
  if (FCoordUnit != CTabSource.FCoordUnit) r |= 0x0004;
  if (FCASNr != CTabSource.FCASNr) r |= 0x0008;
  const CTElem cleared{};
  for (int32_t i = 0; i < kMaxCTabAtoms; ++i) {
    // Slots past the count are compared as empty, so leftovers there do not matter, while an
    // additional atom sets the bits of its non-zero fields.
    const CTElem& a = i < FNumValidAtoms ? FAtomEntries[i] : cleared;
    const CTElem& b = i < CTabSource.FNumValidAtoms ? CTabSource.FAtomEntries[i] : cleared;
    if (a.AtNum != b.AtNum) r |= 0x0010;
    if (a.AtWeight != b.AtWeight) r |= 0x0020;
    if (a.AtFlag != b.AtFlag) r |= 0x0040;
    if (a.Attrib != b.Attrib) r |= 0x0080;
    if (a.Charge != b.Charge) r |= 0x0100;
    if (a.Coords[0] != b.Coords[0]) r |= 0x0200;
    if (a.Coords[1] != b.Coords[1]) r |= 0x0400;
    if (a.Coords[2] != b.Coords[2]) r |= 0x0800;
    if (a.ConnTo != b.ConnTo) r |= 0x1000;
    if (a.TypConn != b.TypConn) r |= 0x2000;
  }
  return r;
}

void TCTab::ScaleCoords() {
  const int32_t n = FNumValidAtoms;
  // the bounds in locals, not in an array: they stay in registers
  double lo0 = 1e10, lo1 = 1e10, lo2 = 1e10, hi0 = -1e10, hi1 = -1e10;
  for (int32_t i = 0; i < n; ++i) {
    const std::array<float, 3>& c = FAtomEntries[i].Coords;
    lo0 = std::min(lo0, static_cast<double>(c[0])), hi0 = std::max(hi0, static_cast<double>(c[0]));
    lo1 = std::min(lo1, static_cast<double>(c[1])), hi1 = std::max(hi1, static_cast<double>(c[1]));
    lo2 = std::min(lo2, static_cast<double>(c[2]));
  }
  const double lo[3] = {lo0, lo1, lo2};
  // A flat direction gives 0 and leaves the scale to the other one; if both are flat, s is 0 and
  // all coordinates become 0. Ranges of 10 and 5 give 80 and 120, so s is 120.
  const double sx = hi0 - lo0 > 1e-6 ? 800.0 / (hi0 - lo0) : 0.0;
  const double sy = hi1 - lo1 > 1e-6 ? 600.0 / (hi1 - lo1) : 0.0;
  double s = std::max(sx, sy);
  for (int32_t i = 0; i < n; ++i)
    for (int d = 0; d < 3; ++d) {
      const double off = FAtomEntries[i].Coords[d] - lo[d];
      // z plays no part in the scale but can exceed the limit: an offset of 1000 at s = 120 lowers
      // s to 32.767. As s only ever falls, offsets checked earlier still fit.
      if (off * s > 32767) s = 32767 / off;
    }
  for (int32_t i = 0; i < n; ++i)
    for (int d = 0; d < 3; ++d)
      FAtomEntries[i].Coords[d] = static_cast<float>(RoundScaled((FAtomEntries[i].Coords[d] - lo[d]) * s));
}

}  // namespace qel
