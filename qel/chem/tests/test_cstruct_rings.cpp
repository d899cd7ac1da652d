// Rings, ring attributes, chain stripping, hydrogen counts, formulae and
// fragment counts of connection tables.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <vector>

#include "qel/chem/Qel_cform.h"
#include "qel/chem/tests/ChemMolBuilder.h"
#include "qel/platform/TextFile.h"

using namespace qel;
using qel::test::Carbons;
using qel::test::Mol;
using qel::test::RingBonds;

namespace {

// Atom numbers start at 1, so the entry for atom a lands at index a - 1.
std::vector<int> Attribs(const TCTab& t) {
  std::vector<int> v;
  for (int a = 1; a <= t.NAtoms(); ++a) v.push_back(t.AtAttrib(a));
  return v;
}

// AtList is longer than the ring, so it is cut at RingSize. As a set, the result does not depend
// on start atom or direction.
std::set<int> RingAtoms(const RingType& r) { return {r.AtList.begin(), r.AtList.begin() + r.RingSize}; }

}  // namespace

TEST(CTabRings, AttributesOfSimpleSystems) {
  struct Case {
    const char* name;
    std::unique_ptr<TCTab> mol;
    int rings;
    std::vector<int> attrib;
  };
  // In the bond strings "-", "=", "#" and ":" stand for single, double, triple and aromatic.
  // Comparing the rows, the ring atoms share 0x20, and the low digit follows the ring size: 8 for
  // six, 4 for five, 2 for three, four and seven. A substituent on a ring atom adds 0x10, as
  // toluene shows against benzene.
  Case cases[] = {
      {"benzene", Mol(Carbons(6), "1:2 2:3 3:4 4:5 5:6 6:1"), 1, {0x28, 0x28, 0x28, 0x28, 0x28, 0x28}},
      {"toluene", Mol(Carbons(7), RingBonds(6) + "1-7"), 1, {0x38, 0x28, 0x28, 0x28, 0x28, 0x28, 0x41}},
      // naphthalene: fusion atoms 1 and 6
      {"naphthalene", Mol(Carbons(10), RingBonds(6) + "6-7 7-8 8-9 9-10 10-1"), 2,
       {0xB8, 0x28, 0x28, 0x28, 0x28, 0xB8, 0x28, 0x28, 0x28, 0x28}},
      {"cyclopentane", Mol(Carbons(5), RingBonds(5)), 1, std::vector<int>(5, 0x24)},
      {"cyclopropane", Mol(Carbons(3), RingBonds(3)), 1, std::vector<int>(3, 0x22)},
      {"cycloheptane", Mol(Carbons(7), RingBonds(7)), 1, std::vector<int>(7, 0x22)},
      {"hexane", Mol(Carbons(6), "1-2 2-3 3-4 4-5 5-6"), 0, {0x41, 0x01, 0x01, 0x01, 0x01, 0x41}},
      // spiro[4.5]decane: the spiro atom 1 in both rings; the five-ring is
      // listed first, and a later ring replaces the size bits
      {"spiro", Mol(Carbons(10), RingBonds(6) + "1-7 7-8 8-9 9-10 10-1"), 2,
       {0xB8, 0x28, 0x28, 0x28, 0x28, 0x28, 0x24, 0x24, 0x24, 0x24}},
      // two separate fragments, cyclobutane and ethane
      {"fragments", Mol(Carbons(6), RingBonds(4) + "5-6"), 1, {0x22, 0x22, 0x22, 0x22, 0x41, 0x41}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // This call has to come first, since it fills in the attributes that Attribs reads.
    EXPECT_EQ(c.mol->CalcAttributes(), c.rings);
    EXPECT_EQ(Attribs(*c.mol), c.attrib);
  }
  // These three are connected, so bonds - atoms + 1 gives the rings: 6 - 6 + 1, 11 - 10 + 1 and 5
  // - 6 + 1.
  EXPECT_EQ(cases[0].mol->RingsInMolecule(), 1);
  EXPECT_EQ(cases[2].mol->RingsInMolecule(), 2);
  EXPECT_EQ(cases[6].mol->RingsInMolecule(), 0);
}

TEST(CTabRings, ShortestRingsAndSSSR) {
  auto naph = Mol(Carbons(10), RingBonds(6) + "6-7 7-8 8-9 9-10 10-1");
  RingListType list;
  EXPECT_EQ(naph->FindShortestRings(1, list), 2);  // fusion atom
  EXPECT_EQ(RingAtoms(list.RList[0]), (std::set<int>{1, 2, 3, 4, 5, 6}));
  // The bond 1-6 is shared, so both fusion atoms appear in both rings. The outer ring of ten is
  // not listed, since it is not a shortest one.
  EXPECT_EQ(RingAtoms(list.RList[1]), (std::set<int>{1, 6, 7, 8, 9, 10}));
  EXPECT_EQ(list.RList[0].AtList[0], 1);  // path order from the start atom
  EXPECT_EQ(list.RList[0].AtList[1], 2);
  EXPECT_EQ(naph->FindShortestRings(3, list), 1);
  EXPECT_EQ(list.RList[0].RingSize, 6);
  // Atom numbers outside 1 to NAtoms give no rings instead of an error.
  EXPECT_EQ(naph->FindShortestRings(0, list), 0);
  EXPECT_EQ(naph->FindShortestRings(11, list), 0);
  EXPECT_EQ(naph->FindSSSR(list), 2);

  // ring search erases labels
  naph->SetAtFlag(4, 7);
  naph->FindShortestRings(1, list);
  EXPECT_EQ(naph->AtFlag(4), 0);
  naph->SetAtFlag(4, 7);
  naph->FindSSSR(list);
  EXPECT_EQ(naph->AtFlag(4), 0);

  auto hexane = Mol(Carbons(6), "1-2 2-3 3-4 4-5 5-6");
  for (int a = 1; a <= 6; ++a) EXPECT_EQ(hexane->FindShortestRings(a, list), 0);

  // cubane: the heuristic lists all six faces, one more than the cyclomatic number
  auto cubane = Mol(Carbons(8), RingBonds(4) + RingBonds(4, 5) + "1-5 2-6 3-7 4-8");
  EXPECT_EQ(cubane->RingsInMolecule(), 5);
  EXPECT_EQ(cubane->FindSSSR(list), 6);
  // Three faces meet at each corner of the cube.
  EXPECT_EQ(cubane->FindShortestRings(1, list), 3);

  // a ring of 63 atoms, the table's limit, and an empty table
  auto big = Mol(Carbons(63), RingBonds(63));
  // The longest ring a table can hold must still fit into AtList.
  EXPECT_EQ(big->FindSSSR(list), 1);
  EXPECT_EQ(list.RList[0].RingSize, 63);
  TCTab empty(nullptr);
  EXPECT_EQ(empty.FindSSSR(list), 0);
  EXPECT_EQ(empty.CalcAttributes(), 0);
  EXPECT_EQ(empty.StripfromChains(), 0);
  EXPECT_EQ(empty.RingsInMolecule(), 1);  // 0 bonds - 0 atoms + 1, as defined




}

TEST(CTabRings, RingInRingList) {
  RingListType list;
  RingType r;
  r.RingSize = 3;
  r.AtList[0] = 1, r.AtList[1] = 2, r.AtList[2] = 3;
  // A list without rings contains nothing.
  EXPECT_FALSE(RingInRingList(r, list));
  list.NrOfRings = 1;
  list.RList[0].RingSize = 4;
  for (int k = 0; k < 4; ++k) list.RList[0].AtList[k] = static_cast<uint8_t>(k + 1);
  // The test is for containment, not equality: atoms 1, 2, 3 all lie in the listed ring 1, 2, 3,
  // 4, although the sizes differ. Atom 5 below lies outside and turns the answer to false.
  EXPECT_TRUE(RingInRingList(r, list));
  r.AtList[2] = 5;
  EXPECT_FALSE(RingInRingList(r, list));
}

TEST(CTabRings, StripChains) {
  auto toluene = Mol(Carbons(7), RingBonds(6) + "1-7");
  EXPECT_EQ(toluene->FindNextEndAtom(1), 7);
  // The result is the number of atoms left. The methyl carbon goes, and then no end atom remains,
  // which is reported as 0.
  EXPECT_EQ(toluene->StripfromChains(), 6);
  EXPECT_EQ(toluene->FindNextEndAtom(1), 0);
  auto hexane = Mol(Carbons(6), "1-2 2-3 3-4 4-5 5-6");
  // The search runs upward from the given atom, so the end atom 1 is passed over and 6 is found.
  EXPECT_EQ(hexane->FindNextEndAtom(2), 6);
  // Removing an end atom makes its neighbour the next end, so a chain without a ring vanishes
  // completely.
  EXPECT_EQ(hexane->StripfromChains(), 0);
  // biphenyl-like: two rings joined by a two-atom chain stay with the chain
  auto linked = Mol(Carbons(14), RingBonds(6) + RingBonds(6, 7) + "1-13 13-14 14-7");
  // The two atoms between the rings have two neighbours each, so neither is an end atom and all 14
  // stay.
  EXPECT_EQ(linked->StripfromChains(), 14);
  // a lone atom stays beside a ring
  auto lone = Mol(Carbons(4), RingBonds(3));
  EXPECT_EQ(lone->StripfromChains(), 4);
}

TEST(CTabHydrogens, EthanolAndFormula) {
  auto eth = Mol("C C O", "1-2 2-3");
  // Hydrogens fill up the free valences: 4 - 1 = 3, 4 - 2 = 2 and 2 - 1 = 1, six in total.
  EXPECT_EQ(eth->NrHAtoms(1), 3);
  EXPECT_EQ(eth->NrHAtoms(2), 2);
  EXPECT_EQ(eth->NrHAtoms(3), 1);
  EXPECT_EQ(eth->CalcMissingH(), 6);
  TFormulaRec f;
  ASSERT_TRUE(eth->CalcMolecularFormula(f));
  // Each group ends with a blank, and a count of 1 is not written although AtCnt holds it.
  EXPECT_EQ(FormulaAsString(f, 0), "C2 H6 O ");
  ASSERT_EQ(f.FLeng, 3);
  EXPECT_EQ(f.AtCnt[0], 2);
  EXPECT_EQ(f.AtCnt[1], 6);
  EXPECT_EQ(f.AtCnt[2], 1);
  EXPECT_NEAR(eth->CalcChemMolWeight(), 46.07, 0.01);

  auto ethH = Mol("C C O H H H H H H", "1-2 2-3 1-4 1-5 1-6 2-7 2-8 3-9");
  // The hydrogens are all drawn here and the result is still 6, so drawn ones are part of the
  // number. Formula and weight must therefore not add them a second time.
  EXPECT_EQ(ethH->CalcMissingH(), 6);
  TFormulaRec g;
  ASSERT_TRUE(ethH->CalcMolecularFormula(g));
  EXPECT_EQ(FormulaAsString(g, 0), "C2 H6 O ");
  EXPECT_NEAR(ethH->CalcChemMolWeight(), eth->CalcChemMolWeight(), 1e-12);

  // benzene carbon, pyridine nitrogen, isocyanide, phosphonium-like P, charges, metals
  auto benz = Mol(Carbons(6), "1:2 2:3 3:4 4:5 5:6 6:1");
  EXPECT_EQ(benz->NrHAtoms(1), 1);
  auto pyr = Mol("N C C C C C", "1:2 2:3 3:4 4:5 5:6 6:1");
  EXPECT_EQ(pyr->NrHAtoms(1), 0);
  auto iso = Mol("C N C", "1-2 2#3");  // methyl isocyanide drawn C-N#C
  // The nitrogen has bond orders 1 + 3 = 4 against a valence of 3, which gives -1. The molecule's
  // sum keeps the sign: 3 - 1 + 1 = 3, the right number for the compound.
  EXPECT_EQ(iso->NrHAtoms(2), -1);
  EXPECT_EQ(iso->NrHAtoms(3), 1);
  EXPECT_EQ(iso->CalcMissingH(), 3);
  auto p = Mol("P C C C C", "1-2 1-3 1-4 1-5");
  // Four bonds exceed the valence 3 of phosphorus, so the next one, 5, applies and leaves room for
  // one hydrogen.
  EXPECT_EQ(p->NrHAtoms(1), 1);
  auto amm = Mol("N+ C", "1-2");
  // The positive charge raises nitrogen's valence to 4, leaving three; the negative one below
  // takes oxygen's single free valence.
  EXPECT_EQ(amm->NrHAtoms(1), 3);
  auto oxide = Mol("O- C", "1-2");
  EXPECT_EQ(oxide->NrHAtoms(1), 0);
  auto fe = Mol("Fe C", "1-2");
  EXPECT_EQ(fe->NrHAtoms(1), 0);

  TCTab empty(nullptr);
  TFormulaRec e;
  // A leftover length shows that an empty table resets the record and still returns true.
  e.FLeng = 5;
  EXPECT_TRUE(empty.CalcMolecularFormula(e));
  EXPECT_EQ(e.FLeng, 0);
}

TEST(CTabHydrogens, FormulaOrderAndLimit) {
  auto t = Mol("Na Cl Br C S O N P F I", "");
  TFormulaRec f;
  ASSERT_TRUE(t->CalcMolecularFormula(f));  // no valence without bonds for Na: H from C 4, S 2, ...
  // C, H, N, O, S and P come first, then the halogens from F to I, then the rest. The 18 hydrogens
  // are 4 for C, 2 each for O and S, 3 each for N and P, and 1 for each of the four halogens.
  EXPECT_EQ(FormulaAsString(f, 0), "C H18 N O S P F Cl Br I Na ");
  // 21 groups: 20 elements and one isotope
  std::string atoms;
  for (int z = 61; z <= 80; ++z) atoms += CElemSymb(z) + " ";
  auto many = Mol(atoms + "Pm", "");
  // Another mass puts the second Pm into a group of its own, which exceeds the 20 groups a formula
  // can hold.
  many->SetAtWeight(21, 147);
  // Filled in beforehand to show that a failed calculation leaves the caller's record as it was.
  TFormulaRec keep;
  keep.FLeng = 1;
  keep.AtNum[0] = 8;
  keep.AtCnt[0] = 2;
  EXPECT_FALSE(many->CalcMolecularFormula(keep));
  EXPECT_EQ(keep.FLeng, 1);
  EXPECT_EQ(keep.AtNum[0], 8);
  // With the standard mass both Pm atoms fall into one group, and the 20 remaining groups just
  // fit.
  many->SetAtWeight(21, IntAtWeight(61));
  EXPECT_TRUE(many->CalcMolecularFormula(keep));
  EXPECT_EQ(keep.FLeng, 20);
}

TEST(CTabFragments, CodesAndText) {
  auto meoh = Mol("C O", "1-2");
  // A value the function would not return, so that the 0 expected below must have been written by
  // the call.
  int outer = -5;
  const int code = meoh->FragmentCode(1, outer);
  // The centre carbon is 3 in the low four bits, and the part "O by a single bond" is 21 above it:
  // 3 + 21 * 16 = 339.
  EXPECT_EQ(code, 339);
  EXPECT_EQ(outer, 0);
  EXPECT_EQ(FragmentStr(339), "C1O");
  EXPECT_EQ(FragmentStr(-1), "ERROR");
  EXPECT_EQ(FragmentStr(-2), "ERROR");
  EXPECT_EQ(FragmentStr(15), "RR");
  EXPECT_EQ(FragmentStr(0), "");

  // acetic acid carbonyl carbon: parts O=2 (22), O-1 (21), C-1 (13), largest first
  auto acid = Mol("C C O O", "1-2 2=3 2-4");
  const int c2 = acid->FragmentCode(2, outer);
  // The parts take six bits each and are sorted by value, so the code does not depend on the order
  // in which the atoms are numbered.
  EXPECT_EQ(c2, 3 + (22 << 4) + (21 << 10) + (13 << 16));
  EXPECT_EQ(outer, 0);
  EXPECT_EQ(FragmentStr(c2), "C2O1O1C");
  acid->FragmentCode(1, outer);
  // Seen from atom 1, its neighbour 2 has two more neighbours, the oxygens 3 and 4.
  EXPECT_EQ(outer, 2);
  auto arom = Mol(Carbons(6), "1:2 2:3 3:4 4:5 5:6 6:1");
  EXPECT_EQ(FragmentStr(arom->FragmentCode(1, outer)), "C4C4C");

  auto five = Mol(Carbons(6), "1-2 1-3 1-4 1-5 1-6");
  // Four bits for the centre and six for each part leave room for four neighbours; a fifth gives
  // -2.
  EXPECT_EQ(five->FragmentCode(1, outer), -2);
  auto fe = Mol("Fe C", "1-2");
  // Iron has no code, so -1 comes back whether it is the centre or a neighbour. The last call
  // names an atom that does not exist.
  EXPECT_EQ(fe->FragmentCode(1, outer), -1);
  EXPECT_EQ(fe->FragmentCode(2, outer), -1);
  EXPECT_EQ(fe->FragmentCode(3, outer), -1);
}

TEST(CTabFragments, Counters) {
  struct Case {
    const char* name;
    std::unique_ptr<TCTab> mol;
    std::map<FrgType, int> expect;  // counters not listed are 0
  };
  // Counters overlap: acetic acid raises COOH and also AnyCO and AnyOH. Both ways of drawing a
  // nitro group count as NO2, but the charged form moves one bond from double to single and its O-
  // counts as AnyOH. In the bromo- and fluorobenzene row XCnt is 1, so the fluorine is not
  // included.
  Case cases[] = {
      {"ethanol", Mol("C C O", "1-2 2-3"), {{NSglBnd, 2}, {NCCSgl, 1}, {AnyOH, 1}}},
      {"acetic acid", Mol("C C O O", "1-2 2=3 2-4"),
       {{COOH, 1}, {AnyCO, 1}, {AnyOH, 1}, {NDblBnd, 1}, {NSglBnd, 2}, {NCCSgl, 1}, {NBranch, 1}}},
      {"methyl acetate", Mol("C C O O C", "1-2 2=3 2-4 4-5"),
       {{COO, 1}, {AnyCO, 1}, {NDblBnd, 1}, {NSglBnd, 3}, {NCCSgl, 1}, {NBranch, 1}, {OCH3, 1}}},
      {"nitrobenzene N(=O)=O", Mol("C C C C C C N O O", "1:2 2:3 3:4 4:5 5:6 6:1 1-7 7=8 7=9"),
       {{NO2, 1}, {NAroBnd, 6}, {NSglBnd, 1}, {NDblBnd, 2}, {NBranch, 2}}},
      {"nitrobenzene N+(=O)O-", Mol("C C C C C C N+ O O-", "1:2 2:3 3:4 4:5 5:6 6:1 1-7 7=8 7-9"),
       {{NO2, 1}, {NAroBnd, 6}, {NSglBnd, 2}, {NDblBnd, 1}, {NBranch, 2}, {AnyOH, 1}}},
      {"acetamide", Mol("C C O N", "1-2 2=3 2-4"),
       {{CONR2, 1}, {AnyCO, 1}, {NDblBnd, 1}, {NSglBnd, 2}, {NCCSgl, 1}, {NBranch, 1}}},
      {"ethylamine", Mol("C C N", "1-2 2-3"), {{NH2, 1}, {NSglBnd, 2}, {NCCSgl, 1}}},
      {"diethylamine", Mol("C C N C C", "1-2 2-3 3-4 4-5"), {{NHR, 1}, {NSglBnd, 4}, {NCCSgl, 2}}},
      {"triethylamine", Mol("C C N C C C C", "1-2 2-3 3-4 4-5 3-6 6-7"),
       {{NR2, 1}, {NSglBnd, 6}, {NCCSgl, 3}, {NBranch, 1}}},
      {"urea", Mol("N C O N", "1-2 2=3 2-4"), {{NCON, 1}, {AnyCO, 1}, {NDblBnd, 1}, {NSglBnd, 2}, {NBranch, 1}}},
      {"acetonitrile", Mol("C C N", "1-2 2#3"), {{CN, 1}, {NSglBnd, 1}, {NCCSgl, 1}, {NTrplBnd, 1}}},
      {"acetaldehyde", Mol("C C O", "1-2 2=3"), {{CHO, 1}, {AnyCO, 1}, {NSglBnd, 1}, {NCCSgl, 1}, {NDblBnd, 1}}},
      {"acetyl chloride", Mol("C C O Cl", "1-2 2=3 2-4"),
       {{COX, 1}, {AnyCO, 1}, {XCnt, 1}, {NSglBnd, 2}, {NCCSgl, 1}, {NDblBnd, 1}, {NBranch, 1}}},
      {"dimethyl sulfoxide", Mol("C S O C", "1-2 2=3 2-4"), {{AnySO, 1}, {NSglBnd, 2}, {NDblBnd, 1}, {NBranch, 1}}},
      {"chlorobenzene", Mol("C C C C C C Cl", "1:2 2:3 3:4 4:5 5:6 6:1 1-7"),
       {{AroCl, 1}, {XCnt, 1}, {NAroBnd, 6}, {NSglBnd, 1}, {NBranch, 1}}},
      {"bromo- and fluorobenzene", Mol("C C C C C C Br F", "1:2 2:3 3:4 4:5 5:6 6:1 1-7 2-8"),
       {{AroBr, 1}, {XCnt, 1}, {NAroBnd, 6}, {NSglBnd, 2}, {NBranch, 2}}},
      {"phenol", Mol("C C C C C C O", "1:2 2:3 3:4 4:5 5:6 6:1 1-7"),
       {{PhOH, 1}, {AnyOH, 1}, {NAroBnd, 6}, {NSglBnd, 1}, {NBranch, 1}}},
      {"nitrosomethane", Mol("C N O", "1-2 2=3"), {{NO, 1}, {NSglBnd, 1}, {NDblBnd, 1}}},
      {"methylhydrazine", Mol("C N N", "1-2 2-3"), {{NNH2, 1}, {NSglBnd, 2}}},
      {"ethene and ethyne", Mol("C C C C", "1=2 3#4"), {{NDblBnd, 1}, {NCCDbl, 1}, {NTrplBnd, 1}, {NCCTrpl, 1}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The loop goes through the whole range of counters, so one that rises without being listed
    // fails too. It relies on FrgType values being consecutive from NSglBnd to NNH2.
    for (int f = NSglBnd; f <= NNH2; ++f) {
      const auto it = c.expect.find(static_cast<FrgType>(f));
      EXPECT_EQ(c.mol->FragmentCount(static_cast<FrgType>(f)), it == c.expect.end() ? 0 : it->second) << "counter " << f;
    }
  }
}

// Ring counts, smallest rings and hydrogen counts of 300 NCI structures
// against RDKit (tests/data/make_ring_refs.py).
TEST(CTabRings, AgreeWithRDKitOnNCI) {
  std::ifstream ref(std::string(QEL_TEST_DATA_DIR) + "/nci_rings_ref.txt");
  ASSERT_TRUE(ref);
  TTextFile F(std::string(QEL_TEST_DATA_DIR) + "/nci_rings.sdf");
  F.Reset();
  TCTab t(nullptr);
  TProps props;
  std::string word;
  int records = 0, ringDiff = 0, sizeDiff = 0, hDiff = 0, formulaDiff = 0;
  std::string diffs;
  while (ref >> word) {
    // Lines starting with "q" are not used here and are skipped as a whole, so that the next word
    // starts a new line.
    if (word == "q") {
      std::string rest;
      std::getline(ref, rest);
      continue;
    }
    ASSERT_EQ(word, "m");
    int symm, sssr;
    std::string formula;
    ref >> symm >> sssr >> formula;
    // The test stops at a failed read, because reference and structure file advance together and
    // all later records would be compared with the wrong molecule.
    ASSERT_TRUE(t.ReadFromMDLSDFile(F, props)) << records;
    ++records;
    RingListType sssrList;
    const int n = t.FindSSSR(sssrList);
    EXPECT_EQ(t.RingsInMolecule(), sssr) << t.StrucName();
    // FindSSSR is held against the symmetrised count, which can exceed the cyclomatic number
    // checked above, as with cubane's 6 against 5. Differences are collected, so one run shows all
    // of them.
    if (n != symm) {
      ++ringDiff;
      diffs += t.StrucName() + " rings " + std::to_string(n) + " vs " + std::to_string(symm) + "\n";
    }
    for (int a = 1; a <= t.NAtoms(); ++a) {
      int minSize, inRings, hs;
      ref >> minSize >> inRings >> hs;
      RingListType list;
      const int found = t.FindShortestRings(a, list);
      // The shortest ring stands first in the list; 0 stands for an atom outside all rings, as in
      // the reference.
      const int size = found ? list.RList[0].RingSize : 0;
      EXPECT_EQ(found > 0, minSize > 0) << t.StrucName() << " atom " << a;
      if (size != minSize) ++sizeDiff;
      if (t.NrHAtoms(a) != hs) {
        ++hDiff;
        diffs += t.StrucName() + " H at atom " + std::to_string(a) + " (" + CElemSymb(t.AtNum(a)) + ") " +
                 std::to_string(t.NrHAtoms(a)) + " vs " + std::to_string(hs) + "\n";
      }
    }
    TFormulaRec f;
    ASSERT_TRUE(t.CalcMolecularFormula(f));
    // the same element counts; RDKit writes them in Hill order
    std::map<std::string, int> ours, theirs;
    // Added up by symbol, because isotopes of one element form separate groups in the formula
    // record.
    for (int i = 0; i < f.FLeng; ++i) ours[CElemSymb(f.AtNum[i])] += f.AtCnt[i];
    // Splits the formula into a capital, optional small letters and optional digits, a missing
    // number meaning 1: "C2H6O" gives C 2, H 6, O 1. Parsing ends at the first other character,
    // such as a charge sign.
    for (size_t i = 0; i < formula.size() && std::isupper(static_cast<unsigned char>(formula[i]));) {
      size_t j = i + 1;
      while (j < formula.size() && std::islower(static_cast<unsigned char>(formula[j]))) ++j;
      size_t k = j;
      while (k < formula.size() && std::isdigit(static_cast<unsigned char>(formula[k]))) ++k;
      theirs[formula.substr(i, j - i)] += k > j ? std::stoi(formula.substr(j, k - j)) : 1;
      i = k;
    }
    if (ours != theirs) {
      ++formulaDiff;
      diffs += t.StrucName() + " formula " + FormulaAsString(f, 0) + "vs " + formula + "\n";
    }
  }
  // Guards against an empty or shortened reference file, with which the loop would end early and
  // the zero counts below would prove little.
  EXPECT_EQ(records, 300);
  EXPECT_EQ(sizeDiff, 0);  // the smallest ring through an atom is exact
  EXPECT_EQ(ringDiff, 0) << diffs;  // the symmetrised SSSR
  EXPECT_EQ(hDiff, 0) << diffs;
  EXPECT_EQ(formulaDiff, 0) << diffs;
}
