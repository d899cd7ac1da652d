// Substructure search, atom templates, geometry of connection tables and the
// formula search by mass.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

#include "qel/chem/Qel_cform.h"
#include "qel/chem/tests/ChemMolBuilder.h"
#include "qel/core/Qel_univconst.h"
#include "qel/platform/Cpu.h"
#include "qel/platform/Exceptions.h"
#include "qel/platform/TextFile.h"

using namespace qel;
using qel::test::Carbons;
using qel::test::Mol;
using qel::test::RingBonds;

namespace {

// Sends the trace to a scratch file for the lifetime of the object.
class TTraceTo {
 public:
  // Process id and counter together keep the paths of parallel runs and of several objects in one
  // run apart. The old name is read before the new one is set, and the file itself is not created
  // here.
  TTraceTo() {
    static int counter = 0;
    FPath = (std::filesystem::temp_directory_path() /
             ("qel_substrct_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + ".txt"))
                .string();
    FOld = SubstructTraceFile();
    SetSubstructTraceFile(FPath);
  }
  // The setting goes back before the file is deleted. The remove call returns false, without
  // throwing, if no trace was ever written, and on a symbolic link it deletes the link and not its
  // target.
  ~TTraceTo() {
    SetSubstructTraceFile(FOld);
    std::filesystem::remove(FPath);
  }
  const std::string& Path() const { return FPath; }
  // Rereads the whole file on each call, so a later call returns the earlier lines as well.
  // Dropping a trailing carriage return lets the comparisons hold for both line endings; a file
  // that cannot be opened gives an empty vector.
  std::vector<std::string> Lines() const {
    std::ifstream in(FPath, std::ios::binary);
    std::vector<std::string> v;
    for (std::string l; std::getline(in, l);) {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      v.push_back(l);
    }
    return v;
  }

 private:
  std::string FPath, FOld;
};

// Takes the old name in the initialiser list, before the body replaces it, and puts it back on
// destruction, so that an ASSERT leaving a test early does not change the setting for the tests
// after it.
class TNoTrace {
 public:
  TNoTrace() : FOld(SubstructTraceFile()) { SetSubstructTraceFile(""); }
  ~TNoTrace() { SetSubstructTraceFile(FOld); }

 private:
  std::string FOld;
};

const char* const kBenzene = "1:2 2:3 3:4 4:5 5:6 6:1";

}  // namespace

TEST(CTabSearch, SumForContained) {
  auto ethanol = Mol("C C O", "1-2 2-3");
  EXPECT_TRUE(ethanol->SumForContained(*Mol("C O", "1-2")));
  EXPECT_TRUE(ethanol->SumForContained(*ethanol));
  // Ethanol has two carbons and one oxygen. The three refused patterns ask for two oxygens, for
  // three carbons, and for three carbons within four atoms.
  EXPECT_FALSE(ethanol->SumForContained(*Mol("C O O", "1-2 1-3")));
  EXPECT_FALSE(ethanol->SumForContained(*Mol("C C C", "1-2 2-3")));
  EXPECT_FALSE(ethanol->SumForContained(*Mol("C C O C", "1-2 2-3 3-4")));
  TCTab empty(nullptr);
  EXPECT_TRUE(ethanol->SumForContained(empty));
  EXPECT_FALSE(empty.SumForContained(*ethanol));
}

TEST(CTabSearch, TraceOfChlorobenzene) {
  TTraceTo trace;
  EXPECT_EQ(std::string(SubstructTraceFile()), trace.Path());
  auto clbenz = Mol("C C C C C C Cl", std::string(kBenzene) + " 1-7");
  auto pattern = Mol("Cl C", "1-2");
  AtFlagType m;
  ASSERT_TRUE(clbenz->SearchSubStruc(*pattern, m, true));
  // The flags count from 0 while atoms count from 1: m[6] is the chlorine, atom 7, and m[0] is the
  // ring carbon it is bonded to. The count of 2 shows that no other atom was marked.
  EXPECT_EQ(m[6], 1);
  EXPECT_EQ(m[0], 1);
  EXPECT_EQ(std::count(m.begin(), m.end(), 1), 2);
  const auto lines = trace.Lines();
  ASSERT_EQ(lines.size(), 8u);
  // The last two numbers are the structure atom and the pattern atom being paired, here 7 with 1,
  // and the two before them are the pair it was reached from. At level 0 there is none, hence 0 0;
  // level 1 goes on from 7 1 to the pair 1 2.
  EXPECT_EQ(lines[0], "level=0  0 0 7 1");
  EXPECT_EQ(lines[1], "T F");
  EXPECT_EQ(lines[2], "level=1  7 1 1 2");
  EXPECT_EQ(lines[3], "T F");
  EXPECT_EQ(lines[4], "final: T");
  EXPECT_EQ(lines[5], "--------------");
  EXPECT_EQ(lines[6], "final: T");
  EXPECT_EQ(lines[7], "--------------");

  // a failing pair writes four lines; the file is appended to
  auto ethanol = Mol("C C O", "1-2 2-3");
  auto co = Mol("C O", "1=2");
  EXPECT_FALSE(ethanol->SearchSubStruc(*co, m, true));
  const auto more = trace.Lines();
  ASSERT_EQ(more.size(), 8u + 8u);  // O3 -> C2 tried: pair O ok, bond type not
  // The search starts at the oxygen, which is atom 3 of the structure but atom 2 of the pattern.
  // The step to the carbons then reads 3 2 2 1.
  EXPECT_EQ(more[8], "level=0  0 0 3 2");
  EXPECT_EQ(more[9], "T F");
  EXPECT_EQ(more[10], "level=1  3 2 2 1");
  EXPECT_EQ(more[11], "F F");
  EXPECT_EQ(more[12], "final: F");
  // The same flag array held two ones after the chlorobenzene hit, so this also shows that a
  // failed search leaves none of them behind.
  EXPECT_EQ(std::count(m.begin(), m.end(), 1), 0);

  // a pattern larger than the structure writes nothing
  EXPECT_FALSE(co->SearchSubStruc(*ethanol, m, false));
  EXPECT_EQ(trace.Lines().size(), 16u);
}

TEST(CTabSearch, TraceSettingAndSafety) {
  // Expects the default name, so every test that changes the setting has to restore it, as the two
  // guard classes do; otherwise the result would depend on the order of the tests.
  EXPECT_EQ(SubstructTraceFile(), "substrct.txt");
  auto ethanol = Mol("C C O", "1-2 2-3");
  AtFlagType m;
  {
    TNoTrace off;
    const auto cwdFile = std::filesystem::current_path() / "substrct.txt";
    // The file may already lie in the working directory from another run, so the test compares its
    // presence before and after instead of demanding that it is absent.
    const bool existed = std::filesystem::exists(cwdFile);
    EXPECT_TRUE(ethanol->SearchSubStruc(*Mol("C O", "1-2"), m, true));
    EXPECT_EQ(std::filesystem::exists(cwdFile), existed);
  }
  // a symbolic link planted under the trace name is not followed
  TTraceTo trace;
  const std::string target = trace.Path() + ".target";
  // The link dangles, since its target was never created. Opening the trace through it for writing
  // would create the target, which the last check would notice.
  std::filesystem::create_symlink(target, trace.Path());
  EXPECT_THROW(ethanol->SearchSubStruc(*Mol("C O", "1-2"), m, true), EInOutError);
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST(CTabSearch, Cases) {
  TNoTrace off;
  AtFlagType m;
  auto ethanol = Mol("C C O", "1-2 2-3");
  auto acetaldehyde = Mol("C C O", "1-2 2=3");
  auto co = Mol("C O", "1=2");
  // With the last argument true the bond types must agree, so the double bond of the pattern is
  // refused by ethanol and found in acetaldehyde. With false only the connection counts.
  EXPECT_FALSE(ethanol->SearchSubStruc(*co, m, true));
  EXPECT_TRUE(acetaldehyde->SearchSubStruc(*co, m, true));
  EXPECT_TRUE(ethanol->SearchSubStruc(*co, m, false));
  EXPECT_TRUE(acetaldehyde->SearchSubStruc(*co, m, false));

  // identical pattern; the seed is the pattern's first non-carbon
  EXPECT_TRUE(ethanol->SearchSubStruc(*ethanol, m, true));
  EXPECT_EQ(m, (AtFlagType{1, 1, 1}));

  auto hexane = Mol(Carbons(6), "1-2 2-3 3-4 4-5 5-6");
  auto cyclohexane = Mol(Carbons(6), RingBonds(6));
  // Both have six carbons, but the ring needs six bonds and the chain has five. The other way
  // round the spare ring bond does not matter, because a structure may have more bonds than the
  // pattern asks for.
  EXPECT_FALSE(hexane->SearchSubStruc(*cyclohexane, m, false));
  EXPECT_TRUE(cyclohexane->SearchSubStruc(*hexane, m, false));

  // one structure atom never stands for two pattern atoms
  auto pentane = Mol(Carbons(5), "1-2 2-3 3-4 4-5");
  // Atom 1 carries both methyls, so a path such as 4-1-2-3 ends after four atoms: the next
  // neighbour of 3 is 1 again. Five atoms in a row would need atom 1 twice.
  auto dmcp = Mol(Carbons(5), "1-2 2-3 3-1 1-4 1-5");
  EXPECT_FALSE(dmcp->SearchSubStruc(*pentane, m, false));
  auto propane = Mol(Carbons(3), "1-2 2-3");
  EXPECT_TRUE(dmcp->SearchSubStruc(*propane, m, false));
  // a ring pattern atom with a further substituent: methylcyclopropane
  auto mcp = Mol(Carbons(4), "1-2 2-3 3-1 1-4");
  EXPECT_TRUE(dmcp->SearchSubStruc(*mcp, m, false));
  // Two separate three-rings have enough atoms, but each atom has only two neighbours, while the
  // substituted ring atom of the pattern needs three.
  EXPECT_FALSE(Mol(Carbons(6), RingBonds(3) + RingBonds(3, 4))->SearchSubStruc(*mcp, m, false));

  // attribute bits required by the pattern: six-ring carbons only
  auto ring6 = Mol("C C C C C C O", RingBonds(6) + "1-7");
  auto ring5 = Mol("C C C C C O", RingBonds(5) + "1-6");
  // The attributes of the structures have to be calculated before a pattern can demand a ring bit.
  // The search without the bit comes first and shows that the five-ring is refused later for that
  // bit alone.
  ring6->CalcAttributes();
  ring5->CalcAttributes();
  auto pat = Mol("O C", "1-2");
  EXPECT_TRUE(ring5->SearchSubStruc(*pat, m, false));
  pat->SetAtAttrib(2, atbRing6);
  EXPECT_TRUE(ring6->SearchSubStruc(*pat, m, false));
  EXPECT_FALSE(ring5->SearchSubStruc(*pat, m, false));

  // disconnected pattern and structure
  auto two = Mol("C O C N", "1-2 3-4");
  EXPECT_TRUE(two->SearchSubStruc(*Mol("O N", ""), m, false));
  // The pattern has no bonds, so its two atoms may be found in different fragments: oxygen is atom
  // 2 and nitrogen atom 4.
  EXPECT_EQ(m, (AtFlagType{0, 1, 0, 1}));
  // a ring pattern in a structure of several fragments
  const std::string naphBonds = RingBonds(6) + "6-7 7-8 8-9 9-10 10-1";
  auto naphPlus = Mol(Carbons(10) + "O C", naphBonds + " 11-12");
  EXPECT_TRUE(naphPlus->SearchSubStruc(*Mol(Carbons(10), naphBonds), m, false));
  // The pattern's fused atoms 1 and 6 have three neighbours each. In two separate six-rings no
  // atom has more than two, although there are twelve carbons for the ten wanted.
  EXPECT_FALSE(Mol(Carbons(12), RingBonds(6) + RingBonds(6, 7))->SearchSubStruc(*Mol(Carbons(10), naphBonds), m, false));
  TCTab empty(nullptr);
  EXPECT_FALSE(two->SearchSubStruc(empty, m, false));
  EXPECT_FALSE(empty.SearchSubStruc(*two, m, false));

  // bond slots naming atoms beyond the table are passed over
  auto dangling = Mol("C C O", "1-2 2-3");
  dangling->SetAtConnTo(2, 3, 200);
  EXPECT_TRUE(dangling->SearchSubStruc(*Mol("C O", "1-2"), m, false));
  auto dpat = Mol("C O", "1-2");
  dpat->SetAtConnTo(2, 2, 250);  // the oxygen claims a second bond
  // The unresolvable slot still counts as a bond the matching atom must have. The oxygen of
  // ethanol has one bond and fails; the one in C-O-C has two and passes.
  EXPECT_FALSE(dangling->SearchSubStruc(*dpat, m, false));
  EXPECT_TRUE(Mol("C O C", "1-2 2-3")->SearchSubStruc(*dpat, m, false));
  RingListType rings;
  EXPECT_EQ(dangling->FindSSSR(rings), 0);
  // The slot naming atom 200 uses up no valence: three hydrogens on carbon 1, two on carbon 2 and
  // one on the oxygen make 6.
  EXPECT_EQ(dangling->CalcMissingH(), 6);

  // 63 atoms, the table's limit: a long chain is found in a 63-ring, not the ring in a chain
  auto ring63 = Mol(Carbons(63), RingBonds(63));
  std::string chainBonds;
  // Joins atom i to i + 1 for i up to 62, giving 62 bonds. The ring has 63, so the chain fits into
  // it with one bond to spare and the ring does not fit into the chain.
  for (int i = 1; i < 63; ++i) chainBonds += std::to_string(i) + "-" + std::to_string(i + 1) + " ";
  auto chain63 = Mol(Carbons(63), chainBonds);
  EXPECT_TRUE(ring63->SearchSubStruc(*chain63, m, false));
  EXPECT_FALSE(chain63->SearchSubStruc(*ring63, m, false));
  EXPECT_TRUE(ring63->SearchSubStruc(*ring63, m, false));
}

TEST(CTabSearch, AtomTemplates) {
  auto acid = Mol("C C O O N", "1-2 2=3 2-4 1-5");
  AtListType l;
  // A stale count, to show that the call resets the list instead of adding to it.
  l.NrAtoms = 9;
  acid->MatchAtomTemplate(8, 1, BondListType{}, l);
  ASSERT_EQ(l.NrAtoms, 2);
  EXPECT_EQ(l.AtList[0], 3);
  EXPECT_EQ(l.AtList[1], 4);
  // A negative number excludes: -6 takes every atom except carbon, here 3, 4 and 5. In the next
  // call -1 leaves out the atoms with one neighbour, which keeps carbons 1 and 2. Zero sets no
  // condition.
  acid->MatchAtomTemplate(-6, 0, BondListType{}, l);
  EXPECT_EQ(l.NrAtoms, 3);
  EXPECT_EQ(l.AtList[0], 3);
  acid->MatchAtomTemplate(0, -1, BondListType{}, l);
  ASSERT_EQ(l.NrAtoms, 2);
  EXPECT_EQ(l.AtList[1], 2);
  acid->MatchAtomTemplate(0, 0, BondListType{2}, l);  // atoms with a double bond
  ASSERT_EQ(l.NrAtoms, 2);
  EXPECT_EQ(l.AtList[0], 2);
  EXPECT_EQ(l.AtList[1], 3);
  acid->MatchAtomTemplate(0, 0, BondListType{1, 1, 2}, l);  // two single bonds and a double
  ASSERT_EQ(l.NrAtoms, 1);
  EXPECT_EQ(l.AtList[0], 2);
  // Each listed bond needs a bond of its own. Carbon 2 has a single double bond, which cannot
  // serve for both entries.
  acid->MatchAtomTemplate(0, 0, BondListType{2, 2}, l);
  EXPECT_EQ(l.NrAtoms, 0);
}

// Hits of 16 queries on 300 NCI structures against RDKit's HasSubstructMatch
// (tests/data/make_ring_refs.py), with and without bond types.
TEST(CTabSearch, AgreeWithRDKitOnNCI) {
  TNoTrace off;
  // The reference file names a query by its position in this vector, so the order must stay in
  // step with the file; a new query belongs at the end.
  std::vector<std::unique_ptr<TCTab>> q;
  q.push_back(Mol("C O O", "1=2 1-3"));
  q.push_back(Mol("C C O", "1-2 2-3"));
  q.push_back(Mol(Carbons(6), "1=2 2-3 3=4 4-5 5=6 6-1"));
  q.push_back(Mol(Carbons(6), RingBonds(6)));
  q.push_back(Mol("C N", "1-2"));
  q.push_back(Mol("Cl C", "1-2"));
  q.push_back(Mol("N C O", "1-2 2=3"));
  q.push_back(Mol("O C C O", "1-2 2-3 3-4"));
  q.push_back(Mol(Carbons(5), "1-2 2-3 3-4 4-5"));
  q.push_back(Mol(Carbons(5), RingBonds(5)));
  q.push_back(Mol(Carbons(5), "1-2 2-3 2-4 2-5"));
  q.push_back(Mol("S O O", "1=2 1=3"));
  q.push_back(Mol(Carbons(4), "1-2 2-3 2-4"));
  q.push_back(Mol("N C C C C C", RingBonds(6)));
  q.push_back(Mol("C N", "1#2"));
  q.push_back(Mol("P", ""));
  std::ifstream ref(std::string(QEL_TEST_DATA_DIR) + "/nci_rings_ref.txt");
  ASSERT_TRUE(ref);
  TTextFile F(std::string(QEL_TEST_DATA_DIR) + "/nci_rings.sdf");
  F.Reset();
  TCTab t(nullptr);
  TProps props;
  std::string line;
  int checked = 0;
  // Walks two files side by side: an "m " line moves on to the next structure of the SD file, and
  // the "q " lines after it hold the query number and the expected hits without and with bond
  // types. Lines of other kinds are skipped.
  while (std::getline(ref, line)) {
    if (line.rfind("m ", 0) == 0) {
      ASSERT_TRUE(t.ReadFromMDLSDFile(F, props));
      continue;
    }
    if (line.rfind("q ", 0) != 0) continue;
    std::istringstream s(line.substr(2));
    int n, any, typed;
    s >> n >> any >> typed;
    ASSERT_LT(n, static_cast<int>(q.size()));
    AtFlagType m;
    EXPECT_EQ(t.SearchSubStruc(*q[n], m, false), any != 0) << t.StrucName() << " query " << n;
    EXPECT_EQ(t.SearchSubStruc(*q[n], m, true), typed != 0) << t.StrucName() << " query " << n << " typed";
    ++checked;
  }
  // Without this count a short or empty reference file would pass, as the loop would then check
  // little or nothing.
  EXPECT_EQ(checked, 300 * 16);
}

TEST(CTabGeometry, CentreExtentsAndPicking) {
  auto one = Mol("C", "");
  one->SetAtCoords(1, 1, -50);
  double minx, miny, maxx, maxy, cx, cy;
  // A single atom has no extent, so a fixed frame is returned and the atom's own x of -50 plays no
  // part. The centre is half of 10000 and of 7000, not the middle between the bounds.
  EXPECT_EQ(one->CalcMolExtents(minx, miny, maxx, maxy, cx, cy), 0);
  EXPECT_EQ(std::vector<double>({minx, maxx, miny, maxy, cx, cy}),
            std::vector<double>({1, 10000, 1, 7000, 5000, 3500}));

  auto two = Mol("C C", "1-2");
  two->SetAtCoords(1, 1, 10), two->SetAtCoords(1, 2, 20);
  two->SetAtCoords(2, 1, 30), two->SetAtCoords(2, 2, 60);
  // The return value is a bond length. The only bond spans 20 by 40, giving the root of 2000,
  // about 44.7.
  EXPECT_NEAR(two->CalcMolExtents(minx, miny, maxx, maxy, cx, cy), std::sqrt(20.0 * 20 + 40 * 40), 1e-9);
  EXPECT_EQ(std::vector<double>({minx, maxx, miny, maxy, cx, cy}), std::vector<double>({10, 30, 20, 60, 20, 40}));
  double sx, sy, sz;
  two->CalcMolCenter(sx, sy, sz);
  EXPECT_EQ(sx, 20);
  EXPECT_EQ(sy, 40);
  EXPECT_EQ(sz, 0);

  auto neg = Mol("C C", "");
  neg->SetAtCoords(1, 1, -5), neg->SetAtCoords(1, 2, 1);
  neg->SetAtCoords(2, 1, -1), neg->SetAtCoords(2, 2, 2);
  EXPECT_EQ(neg->CalcMolExtents(minx, miny, maxx, maxy, cx, cy), 0);  // no bond
  // The maximum does not fall below 0 even though the largest x is -1, while the minimum follows
  // the atoms down to -5.
  EXPECT_EQ(maxx, 0);
  EXPECT_EQ(minx, -5);

  EXPECT_EQ(two->FindAtomInBox(10, 20, 0, 0, 0, 0), 1);
  EXPECT_EQ(two->FindAtomInBox(11, 20, 0, 0, 0, 0), -1);
  // The last three arguments are half widths: 20 plus or minus 10 and 40 plus or minus 20 reach
  // exactly to (10, 20) and (30, 60).
  EXPECT_EQ(two->FindAtomInBox(20, 40, 0, 10, 20, 0), 2);  // both on the bounds: the highest
  TCTab empty(nullptr);
  EXPECT_EQ(empty.FindAtomInBox(0, 0, 0, 1e9, 1e9, 1e9), -1);
  empty.CalcMolCenter(sx, sy, sz);
  EXPECT_EQ(sx, 0);

  int at = -1;
  double d = 0;
  two->FindClosestAtom(20, 40, 0, at, d);  // equally close: the lower number
  EXPECT_EQ(at, 1);
  EXPECT_NEAR(d, std::sqrt(500.0), 1e-9);
  two->FindClosestAtom(31, 60, 0, at, d);
  EXPECT_EQ(at, 2);
  EXPECT_NEAR(d, 1, 1e-12);
  empty.FindClosestAtom(0, 0, 0, at, d);
  // No atom is reported as 0 here, whereas FindAtomInBox reports it as -1.
  EXPECT_EQ(at, 0);
  EXPECT_EQ(d, static_cast<double>(uc_MaxDouble));
}

// The search by squares agrees with the plain rule (a distance per atom, a
// strictly smaller one wins) on random tables with duplicate atoms, atoms a
// rounding apart, NaN and infinite coordinates; with and without the vector
// kernel.
static void CheckClosestAtoms() {
  // The fixed seed repeats the same tables on each call, so both kernels are tested on equal input
  // and a reported round can be reproduced.
  uint32_t seed = 17;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  const float special[] = {std::nanf(""), std::numeric_limits<float>::infinity(), 3e38f, -3e38f, 0.0f};
  for (int round = 0; round < 3000; ++round) {
    TCTab t(nullptr);
    const int n = 1 + static_cast<int>(next() % 63);
    for (int a = 1; a <= n; ++a) {
      CTElem e;
      e.AtNum = 6;
      // Coordinates lie on a coarse grid from -5 to 5 in steps of 0.25, which makes equal
      // distances frequent and so exercises the rule for ties.
      for (float& c : e.Coords) c = static_cast<float>(static_cast<int>(next() % 41) - 20) * 0.25f;
      if (next() % 7 == 0 && a > 1) e.Coords = t.AtomEntries(static_cast<int32_t>(1 + next() % (a - 1))).Coords;
      if (next() % 9 == 0) e.Coords[0] = std::nextafter(e.Coords[0], 1e9f);
      if (round % 10 == 0 && next() % 13 == 0) e.Coords[next() % 3] = special[next() % 5];
      t.AddAtom(e);
    }
    // The subtraction is unsigned and wraps for draws below 20; the conversion to int turns it
    // back into a negative number. A draw of 5 becomes -15 and then -3.75.
    const double x = static_cast<int>(next() % 41 - 20) * 0.25, y = static_cast<int>(next() % 41 - 20) * 0.25;
    int32_t want = 0;
    double wantDist = static_cast<double>(uc_MaxDouble);
    for (int a = 1; a <= n; ++a) {
      const double dx = t.AtCoords(a, 1) - x, dy = t.AtCoords(a, 2) - y, dz = t.AtCoords(a, 3) - 0.0;
      const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
      // A NaN distance compares false and an infinite one is not below the start value, so such
      // atoms are never chosen. If a table holds no others, the result stays 0 with the start
      // distance.
      if (d < wantDist) wantDist = d, want = a;
    }
    int32_t got = -1;
    double dist = 0;
    t.FindClosestAtom(x, y, 0, got, dist);
    ASSERT_EQ(got, want) << "round " << round;
    ASSERT_EQ(dist, wantDist) << "round " << round;
  }
  // Squares one apart whose roots round alike: the distances are equal, so
  // the lower number wins although its square is the larger.
  TCTab t(nullptr);
  CTElem e;
  // The square for this atom is 2^52 + 1, for the next one 2^52. Doubles just above 2^26 are 2^-26
  // apart, so both roots round to 67108864. Comparing squares alone would pick atom 2.
  e.Coords = {66447944.0f, 0, 9395231.0f};
  t.AddAtom(e);
  e.Coords = {67108864.0f, 0, 0};
  t.AddAtom(e);
  int32_t got = 0;
  double dist = 0;
  t.FindClosestAtom(0, 0, 0, got, dist);
  EXPECT_EQ(got, 1);
  EXPECT_EQ(dist, 67108864.0);
}

TEST(CTabGeometry, ClosestAtomAsThePlainRule) {
  CheckClosestAtoms();
  TForcePortableKernels portable;
  CheckClosestAtoms();
}

TEST(CTabGeometry, RotateWithPCA) {
  auto diag = Mol("C C C C", "1-2 2-3 3-4");
  for (int a = 1; a <= 4; ++a) {
    diag->SetAtCoords(a, 1, 100.0f * a);
    // The shift of one unit at atom 2 keeps the points off a perfect line, so the spread in y
    // differs from the zero spread in z.
    diag->SetAtCoords(a, 2, 100.0f * a + (a == 2 ? 1 : 0));
    diag->SetAtCoords(a, 3, 7);
  }
  diag->RotateWithPCA();
  for (int a = 1; a <= 4; ++a) {
    // The distance from the origin survives, about 141.4 times a, so the table is turned but not
    // centred. The absolute value is taken because the direction of a principal axis is arbitrary.
    EXPECT_NEAR(std::abs(diag->AtCoords(a, 1)), 100 * std::sqrt(2.0) * a, 1.5) << a;
    EXPECT_NEAR(diag->AtCoords(a, 2), 0, 1.0) << a;
    EXPECT_EQ(diag->AtCoords(a, 3), 0);
    EXPECT_EQ(diag->AtCoords(a, 1), std::round(diag->AtCoords(a, 1)));
  }
  // exactly on the diagonal: equal eigenvalues of y and z keep z at 0
  auto line = Mol("C C C", "1-2 2-3");
  for (int a = 1; a <= 3; ++a) line->SetAtCoords(a, 1, 50.0f * a), line->SetAtCoords(a, 2, 50.0f * a);
  line->RotateWithPCA();
  for (int a = 1; a <= 3; ++a) {
    EXPECT_EQ(line->AtCoords(a, 2), 0) << a;
    EXPECT_EQ(line->AtCoords(a, 3), 0) << a;
    // Each coordinate is rounded after the turn: 70.7, 141.4 and 212.1 become 71, 141 and 212, not
    // multiples of 71.
    EXPECT_EQ(std::abs(line->AtCoords(a, 1)), std::round(50 * std::sqrt(2.0) * a)) << a;
  }
  // the spread along the new x is the largest: a wide rectangle turned by 30 degrees
  auto rect = Mol("C C C C", "");
  const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
  const double px[4] = {-400, 400, 400, -400}, py[4] = {-50, -50, 50, 50};
  for (int a = 1; a <= 4; ++a) {
    rect->SetAtCoords(a, 1, static_cast<float>(1000 + c * px[a - 1] - s * py[a - 1]));
    rect->SetAtCoords(a, 2, static_cast<float>(1000 + s * px[a - 1] + c * py[a - 1]));
  }
  rect->RotateWithPCA();
  double spanX = 0, spanY = 0;
  for (int a = 2; a <= 4; ++a) {
    spanX = std::max(spanX, std::abs(double(rect->AtCoords(a, 1) - rect->AtCoords(1, 1))));
    spanY = std::max(spanY, std::abs(double(rect->AtCoords(a, 2) - rect->AtCoords(1, 2))));
  }
  // Rounding moves each corner by up to 0.5, so a span may be off by 1; the tolerance leaves room
  // for that.
  EXPECT_NEAR(spanX, 800, 1.5);
  EXPECT_NEAR(spanY, 100, 1.5);
  auto one = Mol("C", "");
  one->SetAtCoords(1, 1, 3.5f);
  one->RotateWithPCA();
  // A single atom is left alone: 3.5 is not even rounded.
  EXPECT_EQ(one->AtCoords(1, 1), 3.5f);
}

namespace {

// Each part is atomic number, mass number and count, stored in bytes, so none may exceed 255. The
// minimum and maximum records must list their elements in the same order.
TFormulaRec Elements(std::initializer_list<std::array<int, 3>> parts) {
  TFormulaRec f;
  for (const auto& p : parts) {
    f.AtNum[f.FLeng] = static_cast<uint8_t>(p[0]);
    f.AtWgt[f.FLeng] = static_cast<uint8_t>(p[1]);
    f.AtCnt[f.FLeng] = static_cast<uint8_t>(p[2]);
    ++f.FLeng;
  }
  return f;
}

// The search keeps its position inside mf, so each call continues after the last hit until one
// returns false. Elements with a count of 0 are written too, and the guard ends a search that
// never finishes.
std::vector<std::string> AllHits(TMolForm& mf, bool exact, bool plaus) {
  std::vector<std::string> v;
  for (int guard = 0; guard < 100000; ++guard) {
    if (!(exact ? mf.FindFormulaExactMass(plaus) : mf.FindFormulaNominalMass(plaus))) return v;
    std::string s;
    for (int i = 1; i <= mf.NumAtoms(); ++i) s += CElemSymb(mf.AtNum(i)) + std::to_string(mf.AtCnt(i));
    v.push_back(s);
  }
  ADD_FAILURE() << "the search does not end";
  return v;
}

}  // namespace

TEST(MolFormSearch, SpecifiedSequences) {
  TMolForm mf(nullptr);
  const auto low = Elements({{6, 12, 0}, {1, 1, 0}, {8, 16, 0}});
  const auto high = Elements({{6, 12, 10}, {1, 1, 22}, {8, 16, 5}});
  ASSERT_TRUE(mf.InitFindFormula(46, 0.05, low, high));
  // Counts run downwards with the first element changing slowest. Carbon 3 leaves 10 for hydrogen;
  // carbon 2 leaves 22, filled first by H22 and then by H6O1.
  EXPECT_EQ(AllHits(mf, false, false),
            (std::vector<std::string>{"C3H10O0", "C2H22O0", "C2H6O1", "C1H18O1", "C1H2O2", "C0H14O2"}));
  // after false the search starts again
  EXPECT_EQ(AllHits(mf, false, true), (std::vector<std::string>{"C2H6O1", "C1H2O2"}));

  mf.InitFindFormula(46.0419, 0.05, Elements({{6, 12, 1}, {1, 1, 0}, {8, 16, 0}}),
                     Elements({{6, 12, 2}, {1, 1, 6}, {8, 16, 1}}));
  EXPECT_EQ(AllHits(mf, true, false), (std::vector<std::string>{"C2H6O1"}));

  // the last combination (all minima) is a hit: one false ends the walk
  mf.InitFindFormula(12, 0.05, Elements({{6, 12, 1}, {1, 1, 0}}), Elements({{6, 12, 1}, {1, 1, 12}}));
  EXPECT_EQ(AllHits(mf, false, false), (std::vector<std::string>{"C1H0"}));
  EXPECT_EQ(AllHits(mf, false, false), (std::vector<std::string>{"C1H0"}));

  // a minimum above its maximum stays at the maximum
  mf.InitFindFormula(28, 0.05, Elements({{6, 12, 5}, {1, 1, 0}}), Elements({{6, 12, 2}, {1, 1, 10}}));
  EXPECT_EQ(AllHits(mf, false, false), (std::vector<std::string>{"C2H4"}));

  // no solution, an empty element list
  mf.InitFindFormula(1000, 0.05, low, high);
  // Even all maxima together weigh only 120 + 22 + 80 = 222.
  EXPECT_FALSE(mf.FindFormulaNominalMass(false));
  EXPECT_FALSE(mf.FindFormulaExactMass(false));
  mf.InitFindFormula(46, 0.05, TFormulaRec{}, TFormulaRec{});
  EXPECT_FALSE(mf.FindFormulaNominalMass(false));
}

// Every hit, in order, against a plain walk through all combinations.
TEST(MolFormSearch, AgreesWithBruteForce) {
  const auto low = Elements({{6, 12, 1}, {1, 1, 0}, {7, 14, 0}, {8, 16, 0}, {17, 35, 0}, {16, 32, 0}});
  const auto high = Elements({{6, 12, 12}, {1, 1, 20}, {7, 14, 3}, {8, 16, 4}, {17, 35, 2}, {16, 32, 1}});
  for (const bool exact : {false, true})
    for (const bool plaus : {false, true})
      for (const double mass : {180.0634, 151.0633, 94.9804, 250.0}) {
        std::vector<std::string> expect;
        int c[6];
        // Nested from the first element to the last and from maximum to minimum, to give the hits
        // in the order of the search. The inner loops end at a literal 0 and must change if those
        // minima do.
        for (c[0] = high.AtCnt[0]; c[0] >= low.AtCnt[0]; --c[0])
          for (c[1] = high.AtCnt[1]; c[1] >= 0; --c[1])
            for (c[2] = high.AtCnt[2]; c[2] >= 0; --c[2])
              for (c[3] = high.AtCnt[3]; c[3] >= 0; --c[3])
                for (c[4] = high.AtCnt[4]; c[4] >= 0; --c[4])
                  for (c[5] = high.AtCnt[5]; c[5] >= 0; --c[5]) {
                    double m = 0;
                    int nominal = 0;
                    for (int i = 0; i < 6; ++i) {
                      m += ExactAtWeight(high.AtNum[i]) * c[i];
                      nominal += high.AtWgt[i] * c[i];
                    }
                    const bool hit = exact ? std::abs(m - mass) < 0.05 : nominal == std::lround(mass);
                    // Hydrogen and chlorine together may not exceed twice the carbons plus the
                    // nitrogens plus 2. C2H6O1 just meets the limit of 6, while C3H10 exceeds its
                    // limit of 8.
                    if (!hit || (plaus && c[1] + c[4] > 2 * c[0] + c[2] + 2)) continue;
                    std::string s;
                    for (int i = 0; i < 6; ++i) s += CElemSymb(high.AtNum[i]) + std::to_string(c[i]);
                    expect.push_back(s);
                  }
        TMolForm mf(nullptr);
        mf.InitFindFormula(mass, 0.05, low, high);
        EXPECT_EQ(AllHits(mf, exact, plaus), expect) << mass << " exact " << exact << " plausible " << plaus;
      }
}
