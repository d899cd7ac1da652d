// Connection table: properties and editing.
#include <gtest/gtest.h>

#include "qel/chem/Qel_cstruct.h"

using namespace qel;

namespace {

// The weight is 12 for carbon and 1 for any other element, so it is not a real mass for nitrogen
// or oxygen.
CTElem Atom(uint8_t z, float x = 0, float y = 0) {
  CTElem e;
  e.AtNum = z;
  e.AtWeight = z == 6 ? 12 : 1;
  e.Coords = {x, y, 0};
  return e;
}

// A table of the given elements and bonds (a, b, type), both directions.
void Build(TCTab& t, std::initializer_list<uint8_t> atoms, std::initializer_list<std::array<int, 3>> bonds) {
  // Clearing first lets a test rebuild the same table several times. Atoms are numbered from 1 in
  // list order, and the bond triples refer to those numbers.
  t.Clear();
  for (uint8_t z : atoms) t.AddAtom(Atom(z));
  for (const auto& b : bonds) t.MakeConnection(b[0], b[1], static_cast<uint8_t>(b[2]));
}

}  // namespace

TEST(CTab, CreateAndProperties) {
  TCTab t(nullptr);
  EXPECT_EQ(t.NAtoms(), 0);
  EXPECT_EQ(t.CoordUnits(), cuUnknown);
  EXPECT_EQ(t.BinCASNr(), 0);
  // Reading an entry past the atom count still yields an element, with AtDispAtb at the lowest
  // 32-bit integer.
  EXPECT_EQ(t.AtomEntries(1).AtDispAtb, static_cast<int32_t>(0x80000000u));
  int changes = 0;
  t.OnChange = [&changes](TObject*) { ++changes; };
  t.AddAtom(Atom(6, 1, 2));
  EXPECT_EQ(changes, 0);
  t.SetAtNum(1, 7);
  t.SetAtNum(1, 104);  // refused
  t.SetAtNum(2, 8);    // outside
  EXPECT_EQ(t.AtNum(1), 7);
  // Only the accepted write notifies; the refused element and the atom outside the table do not.
  EXPECT_EQ(changes, 1);
  t.SetAtCoords(1, 4, 5.0f);  // no such dimension
  t.SetAtConnTo(1, 11, 3);    // no such slot
  EXPECT_EQ(t.AtCoords(1, 4), 0.0f);
  EXPECT_EQ(t.AtConnTo(1, 0), 0);
  EXPECT_EQ(t.AtNum(0), 0);
  EXPECT_EQ(t.NBonds(2), 0);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(t.CoordinatesPresent());
  t.SetCoordinatesPresent(false);
  EXPECT_FALSE(t.CoordinatesPresent());
  EXPECT_EQ(changes, 2);

  t.SetCASNr(" 7732-18-5 ");
  // The last digit is a check digit: 8x1 + 1x2 + 2x3 + 3x4 + 7x5 + 7x6 = 105, which ends in 5. The
  // same number ending in 4 is therefore rejected and the stored value stays.
  EXPECT_EQ(t.BinCASNr(), 7732185);
  EXPECT_EQ(t.CASNr(), "7732-18-5");
  t.SetCASNr("7732-18-4");
  EXPECT_EQ(t.BinCASNr(), 7732185);
  EXPECT_EQ(changes, 4);
  // The check digit alone would not stop the first string, since 1x1 + 1x2 = 3.
  for (const char* bad : {"+-11-3", "0-x8-5"}) {
    t.SetCASNr(bad);
    EXPECT_EQ(t.BinCASNr(), 7732185) << bad;
  }
}

TEST(CTab, AddAtomLimitAndForwardBonds) {
  TCTab t(nullptr);
  CTElem e = Atom(6);
  // ConnTo counts from 0 inside the element, while AtConnTo counts its slots from 1.
  e.ConnTo[0] = 2;  // an atom that does not exist yet
  e.TypConn[0] = 1;
  EXPECT_TRUE(t.AddAtom(e));
  EXPECT_EQ(t.CheckConnect(1, 2), 1);
  // 62 more atoms fill the table to its limit of 63; the next AddAtom must return false and change
  // nothing.
  for (int i = 1; i < 63; ++i) EXPECT_TRUE(t.AddAtom(Atom(6)));
  EXPECT_EQ(t.NAtoms(), 63);
  TCTab before(nullptr);
  before.CopyFrom(t);
  EXPECT_FALSE(t.AddAtom(Atom(8)));
  EXPECT_EQ(t.CompareWith(before), 0);
  // Until this call only atom 1 lists the bond, because AddAtom stored it in one direction.
  t.MakeSymmetricConnections();
  EXPECT_EQ(t.CheckConnect(2, 1), 1);
  // atoms beyond the array are ignored rather than written
  t.EnterConn(64, 1, 1);
  t.EnterConn(1, 64, 1);
  t.EnterConn(1, 200, 1);
  EXPECT_EQ(t.NBonds(1), 1);
}

TEST(CTab, MakeConnection) {
  TCTab t(nullptr);
  Build(t, {6, 6, 6}, {});
  EXPECT_TRUE(t.MakeConnection(1, 2, 2));
  EXPECT_TRUE(t.MakeConnection(1, 2, 2));
  EXPECT_EQ(t.NBonds(1), 1);
  EXPECT_EQ(t.CheckConnect(2, 1), 2);
  EXPECT_TRUE(t.MakeConnection(1, 3, 1));
  // Type 0 removes a bond from both atoms, and returns false once there is none left to remove.
  EXPECT_TRUE(t.MakeConnection(1, 2, 0));
  EXPECT_EQ(t.AtConnTo(1, 1), 3);  // the later slot moved up
  EXPECT_EQ(t.NBonds(2), 0);
  EXPECT_FALSE(t.MakeConnection(1, 2, 0));
  EXPECT_FALSE(t.MakeConnection(1, 4, 1));
  EXPECT_FALSE(t.MakeConnection(0, 1, 1));
  int32_t ix = 99;
  EXPECT_EQ(t.MaxNBonds(ix), 1);
  // Atoms 1 and 3 both have one bond; the lower number is reported. An empty table leaves the
  // index untouched.
  EXPECT_EQ(ix, 1);
  EXPECT_TRUE(t.ContainsUnconnectedAtom());
  TCTab empty(nullptr);
  ix = 99;
  EXPECT_EQ(empty.MaxNBonds(ix), 0);
  EXPECT_EQ(ix, 99);
  EXPECT_EQ(t.AtomCount(6), 3);
  EXPECT_EQ(t.AtomCount(8), 0);
}

TEST(CTab, DeleteAtom) {
  TCTab t(nullptr);
  // chain 1-2 single, 2-3 double: the ends join, each with the other end's type
  Build(t, {6, 7, 8}, {{1, 2, 1}, {2, 3, 2}});
  t.DeleteAtom(2);
  ASSERT_EQ(t.NAtoms(), 2);
  EXPECT_EQ(t.AtNum(2), 8);
  EXPECT_EQ(t.CheckConnect(1, 2), 2);
  EXPECT_EQ(t.CheckConnect(2, 1), 1);

  // triangle: one bond remains, listed once on each side
  Build(t, {6, 7, 8}, {{1, 2, 1}, {2, 3, 1}, {1, 3, 1}});
  t.DeleteAtom(1);
  ASSERT_EQ(t.NAtoms(), 2);
  EXPECT_EQ(t.NBonds(1), 1);
  EXPECT_EQ(t.NBonds(2), 1);
  // The last atom moves into the freed slot instead of all later ones shifting down: oxygen goes
  // from 3 to 1 and nitrogen stays at 2. Atom numbers held across a deletion may thus be stale.
  EXPECT_EQ(t.AtNum(1), 8);
  EXPECT_EQ(t.CheckConnect(1, 2), 1);

  TCTab copy(nullptr);
  copy.CopyFrom(t);
  t.DeleteAtom(0);
  t.DeleteAtom(3);
  EXPECT_EQ(t.CompareWith(copy), 0);

  // the slot keeps its own display attributes
  Build(t, {6, 7, 8}, {{1, 2, 1}});
  CTElem e = t.AtomEntries(1);
  e.AtDispAtb = 5;
  t.SetAtomEntries(1, e);
  t.DeleteAtom(1);
  EXPECT_EQ(t.AtomEntries(1).AtDispAtb, 5);
  EXPECT_EQ(t.AtNum(1), 8);
  EXPECT_EQ(t.NBonds(1), 0);
  EXPECT_EQ(t.NBonds(2), 0);

  // bridging more neighbours than a list holds keeps the bonds it has room for
  t.Clear();
  t.AddAtom(Atom(6));
  for (int i = 2; i <= 21; ++i) t.AddAtom(Atom(6));
  // Atom 1 gets ten bonds, and atom 2 has ten as well: atom 1 and 12 to 20. Deleting atom 2 frees
  // one place on atom 1 for nine candidates, so it ends with ten again.
  for (int i = 2; i <= 11; ++i) t.MakeConnection(1, i, 1);
  for (int i = 12; i <= 20; ++i) t.MakeConnection(2, i, 1);
  t.DeleteAtom(2);
  EXPECT_EQ(t.NAtoms(), 20);
  EXPECT_EQ(t.NBonds(1), 10);
  // No bond may still point to number 21, which no longer exists after the deletion.
  for (int32_t i = 1; i <= t.NAtoms(); ++i)
    for (int32_t k = 1; k <= t.NBonds(i); ++k) {
      EXPECT_GE(t.AtConnTo(i, k), 1);
      EXPECT_LE(t.AtConnTo(i, k), 20);
    }
}

TEST(CTab, RemoveHydrogen) {
  TCTab t(nullptr);
  Build(t, {6, 1, 1, 1, 1}, {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}});
  t.RemoveHydrogen();
  EXPECT_EQ(t.NAtoms(), 1);
  EXPECT_EQ(t.AtNum(1), 6);
  EXPECT_EQ(t.NBonds(1), 0);
  // Hydrogens stand before and after the oxygen. If the last atom fills a freed slot, as in
  // DeleteAtom, another hydrogen lands in slot 1 and must be removed too.
  Build(t, {1, 1, 8, 1}, {{1, 3, 1}, {2, 3, 1}, {4, 3, 1}});
  t.RemoveHydrogen();
  EXPECT_EQ(t.NAtoms(), 1);
  EXPECT_EQ(t.AtNum(1), 8);
}

TEST(CTab, CopyAndCompare) {
  TCTab a(nullptr), b(nullptr);
  Build(a, {6, 8}, {{1, 2, 2}});
  a.SetStrucName("Formaldehyde");
  int changes = 0;
  b.OnChange = [&changes](TObject*) { ++changes; };
  b.CopyFrom(a);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(a.CompareWith(b), 0);
  // Names compare without regard to case.
  b.SetStrucName("FORMALDEHYDE");
  EXPECT_EQ(a.CompareWith(b), 0);
  b.SetStrucName("x");
  b.SetCoordUnits(cuAngstrom);
  b.SetBinCASNr(50000);
  b.SetAtWeight(1, 13);
  b.SetAtFlag(1, 1);
  b.SetAtAttrib(1, 1);
  b.SetAtCharge(2, -1);
  b.SetAtCoords(1, 1, 1);
  b.SetAtCoords(1, 2, 1);
  b.SetAtCoords(1, 3, 1);
  b.MakeConnection(1, 2, 1);
  // Each kind of difference has its own bit: eleven properties were changed and eleven bits are
  // set. The missing three, 0x1011, appear once a bond partner, an element and the atom count
  // differ too.
  EXPECT_EQ(a.CompareWith(b), 0x2FEE);
  b.SetAtConnTo(2, 1, 0);
  b.SetAtNum(2, 7);
  b.AddAtom(Atom(1));
  EXPECT_EQ(a.CompareWith(b), 0x3FFF);
  b.Clear();
  EXPECT_EQ(b.NAtoms(), 0);
  EXPECT_EQ(b.StrucName(), "");
}

TEST(CTab, JoinAndLinkFragments) {
  TCTab t(nullptr), f(nullptr);
  // ethane with the second carbon labelled 1; fragment: labelled C bonded to an O
  Build(t, {6, 6}, {{1, 2, 1}});
  t.SetAtFlag(2, 1);
  Build(f, {6, 8}, {{1, 2, 1}});
  f.SetAtFlag(1, 1);
  ASSERT_TRUE(t.JoinFragment(f));
  // The two atoms labelled 1 merge into one, so 2 + 2 atoms give 3, and the oxygen's bond now
  // leads to atom 2.
  ASSERT_EQ(t.NAtoms(), 3);
  EXPECT_EQ(t.AtNum(3), 8);
  EXPECT_EQ(t.CheckConnect(2, 3), 1);
  EXPECT_EQ(t.CheckConnect(3, 2), 1);
  EXPECT_EQ(t.CheckConnect(1, 2), 1);
  // a label nobody carries, or too many atoms: unchanged
  TCTab before(nullptr);
  before.CopyFrom(t);
  f.SetAtFlag(1, 7);
  EXPECT_FALSE(t.JoinFragment(f));
  EXPECT_EQ(t.CompareWith(before), 0);

  // link: a fragment appended and bonded at equal labels
  Build(t, {6, 6}, {{1, 2, 1}});
  t.SetAtFlag(2, 3);
  Build(f, {8, 1}, {{1, 2, 1}});
  f.SetAtFlag(1, 3);
  t.LinkFragment(f);
  // Unlike joining, linking keeps both labelled atoms and puts a new single bond between them, so
  // 2 + 2 gives 4.
  ASSERT_EQ(t.NAtoms(), 4);
  EXPECT_EQ(t.CheckConnect(2, 3), 1);
  EXPECT_EQ(t.CheckConnect(3, 2), 1);
  EXPECT_EQ(t.CheckConnect(3, 4), 1);
  EXPECT_EQ(f.NAtoms(), 2);
  TCTab big(nullptr);
  for (int i = 0; i < 60; ++i) big.AddAtom(Atom(6));
  big.LinkFragment(t);  // 64 atoms would not fit
  EXPECT_EQ(big.NAtoms(), 60);
  // With one atom fewer, 59 + 4 = 63 just fits.
  big.SetNAtoms(59);
  big.LinkFragment(t);
  EXPECT_EQ(big.NAtoms(), 63);
}
