// Structure file readers and writers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "qel/chem/Qel_cdata.h"
#include "qel/chem/Qel_cstruct.h"
#include "qel/platform/Streams.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/System.h"
#include "qel/platform/TextFile.h"

using namespace qel;

namespace {

// A scratch file removed at the end of the test.
class TScratch {
 public:
  // The process id keeps parallel test runs apart and the counter keeps files within one run
  // apart. The file is written even for an empty Text, and in binary mode, so byte counts and line
  // ends are those of the string.
  explicit TScratch(std::string_view Text = {}) {
    static int counter = 0;
    FPath = (std::filesystem::temp_directory_path() /
             ("qel_chem_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + ".txt"))
                .string();
    std::ofstream(FPath, std::ios::binary) << Text;
  }
  // Locals die in reverse order, so a test declares its TScratch before the TTextFile that opens
  // it, and the file is removed last.
  ~TScratch() { std::filesystem::remove(FPath); }
  const std::string& Path() const { return FPath; }
  std::string Text() const {
    std::ifstream in(FPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string FPath;
};

// Four decimals, right-aligned in a coordinate column of ten: -50 becomes "  -50.0000". The width
// is a minimum, so a longer number would push the later columns to the right.
std::string Fmt(double v, int width = 10) {
  std::ostringstream s;
  s.setf(std::ios::fixed);
  s.precision(4);
  s.width(width);
  s << v;
  return s.str();
}

std::string Int3(int v) {
  std::string s = std::to_string(v);
  // The size test comes first because 3 - s.size() is unsigned and would wrap for four or more
  // characters. Such a number is written in full and breaks the column layout.
  return std::string(s.size() < 3 ? 3 - s.size() : 0, ' ') + s;
}

// The charge argument is the molfile's charge code, not the charge itself: code 3 is read back as
// +1 and code 5 as -1. The symbol may have at most three characters, since the padding length is
// unsigned.
std::string AtomLine(double x, double y, double z, const std::string& sym, int massDiff = 0, int charge = 0) {
  std::string s = Fmt(x) + Fmt(y) + Fmt(z) + " " + sym + std::string(3 - sym.size(), ' ');
  // The mass difference has a field of two characters: 0 to 9 get a blank in front, while -3 or 12
  // fill it by themselves.
  s += (massDiff < 0 || massDiff > 9 ? "" : " ") + std::to_string(massDiff) + Int3(charge) + "  0  0  0  0";
  return s;
}

// Atoms count from 1. Neither range nor type is checked here, so tests can build bad bonds with
// it.
std::string BondLine(int a, int b, int t) { return Int3(a) + Int3(b) + Int3(t) + "  0"; }

struct TMol {
  std::vector<std::string> Atoms, Bonds;
  // When set, it replaces the whole counts line, so the header can promise more or fewer records
  // than Atoms and Bonds hold.
  std::string Counts;  // override
  // Writes the three header lines, the counts line and both blocks. No "M  END" is added; callers
  // append it, data items or "$$$$" as their case needs.
  std::string Text(const std::string& name = "test") const {
    std::string s = name + "\n  Qel\n\n";
    s += Counts.empty() ? Int3(static_cast<int>(Atoms.size())) + Int3(static_cast<int>(Bonds.size())) +
                              "  0  0  0  0  0  0  0  0999 V2000\n"
                        : Counts + "\n";
    for (const auto& a : Atoms) s += a + "\n";
    for (const auto& b : Bonds) s += b + "\n";
    return s;
  }
};

// Ethanol-like chain with 10 x 2 Angstrom extent.
TMol Chain() {
  TMol m;
  // The oxygen carries charge code 5, hence -1. The chlorine has mass difference 2 and charge code
  // 3, hence mass 35 + 2 = 37 and charge +1. The bonds run 1-3-2, so atom 3 is the middle of the
  // chain.
  m.Atoms = {AtomLine(0, 0, 0, "C"), AtomLine(10, 2, 0, "O", 0, 5), AtomLine(5, 1, 0, "Cl", 2, 3)};
  m.Bonds = {BondLine(1, 3, 1), BondLine(3, 2, 2)};
  return m;
}

// The table is passed in and not cleared, so a caller can check what a refused read leaves of its
// former content.
bool ReadMol(TCTab& t, const std::string& text) {
  TScratch f(text);
  TTextFile F(f.Path());
  F.Reset();
  return t.ReadFromMDLMolFile(F);
}

bool ReadMolStream(TCTab& t, const std::string& text) {
  TMemoryStream s;
  s.Write(text.data(), static_cast<int64_t>(text.size()));
  // Writing leaves the position behind the text, so without this step the reader would start at
  // the end of the stream.
  s.SetPosition(0);
  return t.ReadFromMDLMolStream(s);
}

// Every bond listed at both atoms with one type.
void ExpectSymmetric(const TCTab& t) {
  for (int32_t i = 1; i <= t.NAtoms(); ++i)
    for (int32_t k = 1; k <= t.NBonds(i); ++k) {
      // The bond found in the list of atom i is looked up from its partner j. A bond stored at one
      // end, or with two different types, fails here.
      const int32_t j = t.AtConnTo(i, k);
      EXPECT_EQ(t.CheckConnect(j, i), t.AtTypConn(i, k)) << i << "-" << j;
    }
}

// Equal tables up to the order of the bonds in each list; Ignore masks
// further CompareWith bits.
void ExpectSameTable(const TCTab& a, const TCTab& b, uint16_t Ignore = 0) {
  // The 0x3000 bits are cleared because a mere change of bond order may set them. The loops below
  // make up for it: equal bond counts, plus each bond of a found in b with its type, mean the same
  // bonds in any order.
  EXPECT_EQ(a.CompareWith(b) & ~(0x3000 | Ignore), 0);
  for (int32_t i = 1; i <= a.NAtoms(); ++i) {
    EXPECT_EQ(a.NBonds(i), b.NBonds(i)) << i;
    for (int32_t k = 1; k <= a.NBonds(i); ++k)
      EXPECT_EQ(b.CheckConnect(i, a.AtConnTo(i, k)), a.AtTypConn(i, k)) << i;
  }
}

}  // namespace

TEST(CTabFiles, MolfileAtomsBondsAndScaling) {
  for (bool stream : {false, true}) {
    TCTab t(nullptr);
    int changes = 0;
    // The handler counts events: a successful read must report one change for the whole table, not
    // one per atom or bond.
    t.OnChange = [&changes](TObject*) { ++changes; };
    const std::string text = Chain().Text("chain") + "M  END\n";
    // The same text goes through the file reader and the stream reader, and both must meet all
    // expectations below.
    ASSERT_TRUE(stream ? ReadMolStream(t, text) : ReadMol(t, text));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(t.StrucName(), "chain");
    ASSERT_EQ(t.NAtoms(), 3);
    EXPECT_EQ(t.AtNum(1), 6);
    EXPECT_EQ(t.AtNum(2), 8);
    EXPECT_EQ(t.AtCharge(2), -1);
    EXPECT_EQ(t.AtNum(3), 17);
    EXPECT_EQ(t.AtWeight(3), 37);
    EXPECT_EQ(t.AtCharge(3), 1);
    EXPECT_EQ(t.CheckConnect(1, 3), 1);
    EXPECT_EQ(t.CheckConnect(2, 3), 2);
    ExpectSymmetric(t);
    // 10 x 2 Angstrom: scale 300 (600 / 2)
    EXPECT_EQ(t.AtCoords(2, 1), 3000.0f);
    // Both axes use the one factor 300, so the proportions stay: y 2 becomes 600, and the middle
    // atom's x 5 becomes 1500.
    EXPECT_EQ(t.AtCoords(2, 2), 600.0f);
    EXPECT_EQ(t.AtCoords(3, 1), 1500.0f);
    EXPECT_EQ(t.AtCoords(1, 1), 0.0f);
  }
  // 100 x 0.5: the scale 1200 is reduced so that the largest x is 32767
  TMol m;
  m.Atoms = {AtomLine(-50, 0, 0, "C"), AtomLine(50, 0.5, 0, "C"), AtomLine(0, 0.25, 0, "C")};
  TCTab t(nullptr);
  ASSERT_TRUE(ReadMol(t, m.Text()));
  EXPECT_EQ(t.AtCoords(2, 1), 32767.0f);
  EXPECT_EQ(t.AtCoords(3, 1), 16384.0f);  // 16383.5 to even
  // The reduced scale is 32767 / 100 = 327.67 and holds for y as well: 0.5 * 327.67 = 163.8,
  // rounded to 164. Atom 3 has x = 50 * 327.67 = 16383.5.
  EXPECT_EQ(t.AtCoords(2, 2), 164.0f);
  // a single atom ends at 0
  m.Atoms = {AtomLine(3, 4, 5, "N")};
  // The smallest value of each axis is moved to 0. With one atom that is the atom itself, so 3, 4,
  // 5 all become 0 and the table counts as having no coordinates.
  ASSERT_TRUE(ReadMol(t, m.Text()));
  EXPECT_EQ(t.AtCoords(1, 1), 0.0f);
  EXPECT_EQ(t.AtCoords(1, 3), 0.0f);
  EXPECT_FALSE(t.CoordinatesPresent());
}

TEST(CTabFiles, MolfileBondTypeOutOfRange) {
  TMol m = Chain();
  m.Bonds[1] = BondLine(3, 2, 5);
  TCTab t(nullptr);
  // Here false does not mean refused: the table is loaded, name included, and the bond of type 5
  // is stored as a single bond at both atoms. The return value alone does not tell this from the
  // refusals in MolfileRefused.
  EXPECT_FALSE(ReadMol(t, m.Text("odd")));
  ASSERT_EQ(t.NAtoms(), 3);
  EXPECT_EQ(t.StrucName(), "odd");
  EXPECT_EQ(t.CheckConnect(2, 3), 1);
  EXPECT_EQ(t.CheckConnect(3, 2), 1);
  // Type 0 lies below the range 1 to 4 and is treated like type 5 above it.
  m.Bonds[1] = BondLine(3, 2, 0);
  EXPECT_FALSE(ReadMol(t, m.Text()));
  EXPECT_EQ(t.CheckConnect(2, 3), 1);
}

// Refused records leave the table as it was and fire nothing.
TEST(CTabFiles, MolfileRefused) {
  TCTab t(nullptr);
  ASSERT_TRUE(ReadMol(t, Chain().Text("kept")));
  TCTab before(nullptr);
  // The copy is taken before the handler is attached, so the counter sees events of the refused
  // reads alone.
  before.CopyFrom(t);
  int changes = 0;
  t.OnChange = [&changes](TObject*) { ++changes; };

  std::vector<std::pair<std::string, std::string>> cases;
  TMol m;
  // One atom more than the table's limit of 63.
  for (int i = 0; i < 64; ++i) m.Atoms.push_back(AtomLine(i, 0, 0, "C"));
  cases.push_back({"64 atoms", m.Text()});
  m = Chain();
  // The atom and bond lines are still in the text; the zero in the counts line is what refuses the
  // record.
  m.Counts = "  0  0  0";
  cases.push_back({"no atoms", m.Text()});
  m.Counts = " x3  2";
  cases.push_back({"counts not a number", m.Text()});
  m.Counts = "  3 -1";
  cases.push_back({"negative bond count", m.Text()});
  m = Chain();
  m.Bonds.pop_back();
  // Two bonds are promised and one line follows, so the input ends inside the bond block.
  m.Counts = "  3  2";
  cases.push_back({"bond block cut", m.Text()});
  m = Chain();
  m.Atoms.pop_back();
  // The bonds are removed too, so that no bond line follows where the third atom is expected.
  m.Bonds.clear();
  m.Counts = "  3  0";
  cases.push_back({"atom block cut", m.Text()});
  m = Chain();
  // The table has three atoms, so index 4 is the first one out of range; index 0 below tests the
  // other end.
  m.Bonds[0] = BondLine(1, 4, 1);
  cases.push_back({"atom index above the count", m.Text()});
  m.Bonds[0] = BondLine(0, 1, 1);
  cases.push_back({"atom index 0", m.Text()});
  m.Bonds[0] = BondLine(2, 2, 1);
  cases.push_back({"bond to itself", m.Text()});
  m.Bonds[0] = "  1  x  1";
  cases.push_back({"bond atom not a number", m.Text()});
  m = Chain();
  // "1.0abc" ends exactly at column ten, so the letters belong to the x field and must not be
  // dropped as trailing text.
  m.Atoms[0] = "    1.0abc    0.0000    0.0000 C   0  0";
  cases.push_back({"coordinate not a number", m.Text()});
  // 1.0e39 is a valid double but lies above the largest single, about 3.4e38, in which coordinates
  // are kept.
  m.Atoms[0] = "  1.0e39      0.0000    0.0000 C   0  0";
  cases.push_back({"coordinate beyond single precision", m.Text()});
  m = TMol();
  for (int i = 0; i < 12; ++i) m.Atoms.push_back(AtomLine(i, 0, 0, "C"));
  // Atom 1 gets the partners 2 to 12, eleven in all, one more than its bond list can take.
  for (int i = 2; i <= 12; ++i) m.Bonds.push_back(BondLine(1, i, 1));
  cases.push_back({"11 bonds at one atom", m.Text()});
  m.Bonds.clear();
  // The crowded atom now stands second on each line, so the limit must also hold where a bond is
  // entered at its second atom.
  for (int i = 2; i <= 12; ++i) m.Bonds.push_back(BondLine(i, 1, 1));
  cases.push_back({"11 bonds at one atom, other direction", m.Text()});
  cases.push_back({"header only", "name\n\n"});
  cases.push_back({"empty", ""});
  // Lines far longer than the format allows. Read by columns, the counts line begins with 111
  // atoms, which is above the limit as well.
  cases.push_back({"long line", std::string(100000, '7') + "\n\n\n" + std::string(200000, '1') + "\n"});

  for (const auto& [what, text] : cases) {
    EXPECT_FALSE(ReadMol(t, text)) << what;
    EXPECT_FALSE(ReadMolStream(t, text)) << what;
    // Compared after each case, so a read that damages the table is reported with the text that
    // did it.
    EXPECT_EQ(t.CompareWith(before), 0) << what;
  }
  EXPECT_EQ(changes, 0);
}

TEST(CTabFiles, CTabFromCountsLine) {
  TMol m = Chain();
  const std::string text = m.Text();
  // The nested searches find the third line feed, so body starts at the counts line, where this
  // reader begins.
  const std::string body = text.substr(text.find('\n', text.find('\n', text.find('\n') + 1) + 1) + 1);
  const std::string text2 = body + "M  CHG  1   2   1\nM  END\ntrailing\n";
  TScratch f(text2);
  TTextFile F(f.Path());
  F.Reset();
  TCTab t(nullptr);
  ASSERT_TRUE(t.ReadFromMDLCTabFile(F));
  EXPECT_EQ(t.NAtoms(), 3);
  EXPECT_EQ(t.AtCharge(2), 1);         // the properties block supersedes the atom block
  // "M  CHG" names atom 2 alone, yet atom 3 loses the +1 of its atom line: the property replaces
  // the charges of the whole atom block, not just those it lists.
  EXPECT_EQ(t.AtCharge(3), 0);
  EXPECT_EQ(F.ReadLn(), "trailing");  // the reader stops after "M  END"
  TMemoryStream s;
  s.Write(text2.data(), static_cast<int64_t>(text2.size()));
  s.SetPosition(0);
  TCTab u(nullptr);
  ASSERT_TRUE(u.ReadFromMDLCTabStream(s));
  EXPECT_EQ(u.CompareWith(t), 0);
}

TEST(CTabFiles, SDRecords) {
  // The record mixes known items, a lower-case tag that must not fill a slot, a value followed by
  // a unit, and a registry number. The number is kept without its hyphens, 64-17-5 as 64175.
  const std::string rec1 = Chain().Text("first") + "M  END\n> <MELTP>\n-114.1 C\n\n> <BOILP>\n78.3\n\n> <meltp>\n1\n\n"
                           "> <CAS_RN>\n64-17-5\n\n$$$$\n";
  TMol two;
  two.Atoms = {AtomLine(0, 0, 0, "O"), AtomLine(1, 1, 0, "H")};
  two.Bonds = {BondLine(1, 2, 1)};
  // The weighted digit sum of 7732-18 is 8*1 + 1*2 + 2*3 + 3*4 + 7*5 + 7*6 = 105, so the check
  // digit has to be 5. The 4 makes the number invalid, while the structure itself still loads.
  const std::string rec2 = two.Text("second") + "M  END\n> <CASREGNR>\n7732-18-4\n\n$$$$\n";
  TMol bad = Chain();
  // 99 atoms are above the limit, so the structure is refused, but the data items behind it are
  // well formed.
  bad.Counts = " 99  0";
  const std::string rec3 = bad.Text("third") + "> <DENSI>\n0.5\n\n$$$$\n";
  TMol last;
  last.Atoms = {AtomLine(0, 0, 0, "N"), AtomLine(2, 0, 0, "N")};
  last.Bonds = {BondLine(1, 2, 3)};
  const std::string rec4 = last.Text("fourth");  // ends right after the bond block

  TScratch f(rec1 + rec2 + rec3 + rec4);
  TTextFile F(f.Path());
  F.Reset();
  TCTab t(nullptr);
  TProps props;
  // A leftover in a slot that the record does not reach shows that the reader clears the whole
  // property list first.
  props[5].ID = "stale";
  ASSERT_TRUE(t.ReadFromMDLSDFile(F, props));
  EXPECT_EQ(t.StrucName(), "first");
  EXPECT_EQ(t.NAtoms(), 3);
  EXPECT_EQ(t.AtCoords(2, 1), 3000.0f);
  EXPECT_EQ(t.AtCharge(2), -1);
  EXPECT_EQ(props[0].ID, "MELTP");
  EXPECT_DOUBLE_EQ(props[0].Par, -114.1);
  EXPECT_EQ(props[1].ID, "BOILP");
  EXPECT_DOUBLE_EQ(props[1].Par, 78.3);
  EXPECT_EQ(props[2].ID, "");
  EXPECT_EQ(props[5].ID, "");
  EXPECT_EQ(t.BinCASNr(), 64175);
  ExpectSymmetric(t);

  ASSERT_TRUE(t.ReadFromMDLSDFile(F, props));
  EXPECT_EQ(t.StrucName(), "second");
  EXPECT_EQ(t.BinCASNr(), 0);  // the check digit fails
  EXPECT_EQ(props[0].ID, "");

  TCTab before(nullptr);
  before.CopyFrom(t);
  int changes = 0;
  t.OnChange = [&changes](TObject*) { ++changes; };
  EXPECT_FALSE(t.ReadFromMDLSDFile(F, props));
  // Unlike a refused molfile, this refused record fires OnChange once, although the table keeps
  // its content.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(t.CompareWith(before), 0);
  EXPECT_EQ(props[0].ID, "DENSI");  // the record is still read to its end

  // This read works because the refused record was consumed up to its "$$$$"; otherwise the reader
  // would start in the middle of it.
  ASSERT_TRUE(t.ReadFromMDLSDFile(F, props));
  EXPECT_EQ(t.StrucName(), "fourth");
  EXPECT_EQ(t.CheckConnect(2, 1), 3);  // bonds completed
  // The record has x = 2 for this atom, but the result is 0, neither the raw 2 nor the scaled 800.
  // The input ends right after the bond block here.
  EXPECT_EQ(t.AtCoords(2, 1), 0.0f);   // no scaling at the end of the input
  EXPECT_TRUE(F.Eof());

  // the same record read as a molfile is scaled
  TCTab mol(nullptr);
  ASSERT_TRUE(ReadMol(mol, rec4));
  // The extent of 2 gives the factor 800 / 2 = 400, so x = 2 becomes 800.
  EXPECT_EQ(mol.AtCoords(2, 1), 800.0f);
}

TEST(CTabFiles, SDStream) {
  std::ifstream in(std::string(QEL_TEST_DATA_DIR) + "/rdkit_nci.sdf", std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  TMemoryStream s;
  s.Write(text.data(), static_cast<int64_t>(text.size()));
  s.SetPosition(0);
  TTextFile F(std::string(QEL_TEST_DATA_DIR) + "/rdkit_nci.sdf");
  F.Reset();
  TCTab a(nullptr), b(nullptr);
  TProps pa, pb;
  size_t at = 0;
  for (int k = 0; k < 40; ++k) {
    ASSERT_TRUE(a.ReadFromMDLSDFile(F, pa));
    ASSERT_TRUE(b.ReadFromMDLSDStream(s, pb));
    EXPECT_EQ(a.CompareWith(b), 0);
    // The offset just behind the current record's "$$$$" line, found in the text independently of
    // the reader.
    at = text.find("$$$$\n", at) + 5;
    EXPECT_EQ(s.Position(), static_cast<int64_t>(at));  // at the start of the next record
  }
  // All 40 records are used up, so a further read at the end of the stream returns false.
  EXPECT_FALSE(b.ReadFromMDLSDStream(s, pb));

  // one reader for the whole stream reads the same and gives back its read-ahead
  s.SetPosition(0);
  F.Reset();
  {
    // The reader may take in more of the stream than it has handed out. It gives the rest back
    // when it is destroyed, so the position is checked after the closing brace.
    TSDReader reader(s);
    for (int k = 0; k < 3; ++k) {
      ASSERT_TRUE(a.ReadFromMDLSDFile(F, pa));
      ASSERT_TRUE(reader.ReadRecord(b, pb));
      EXPECT_EQ(a.CompareWith(b), 0);
    }
    EXPECT_FALSE(reader.Eof());
  }
  // The position must be behind the third separator, as if the stream had been read record by
  // record.
  EXPECT_EQ(s.Position(), static_cast<int64_t>(text.find("$$$$\n", text.find("$$$$\n", text.find("$$$$\n") + 1) + 1) + 5));
  {
    TSDReader reader(s);
    // Starts at 3 for the records already taken. ReadRecord adds 1 or 0, so a refused record would
    // leave the total below 40.
    int records = 3;
    while (!reader.Eof()) records += reader.ReadRecord(b, pb);
    EXPECT_EQ(records, 40);
  }
  EXPECT_EQ(s.Position(), s.Size());
}

// The SD reader takes free-format numbers: plain decimals are converted where
// they stand, every other spelling by the library's converters, which decide
// what a number is; a token they refuse raises code 106.
TEST(CTabFiles, SDNumberSpellings) {
  // The middle atom holds the tokens under test, set apart by blanks and a tab instead of columns.
  // The outer atoms at 0 and 10 fix the extent for the scaling.
  auto record = [](const std::string& x, const std::string& massDiff) {
    return "n\n  Qel\n\n  3  0\n    0.0000    0.0000    0.0000 C   0  0\n " + x + "\t0 0 N " + massDiff +
           " 0\n   10.0000    0.0000    0.0000 C   0  0\nM  END\n$$$$\n";
  };
  for (const char* x : {"5", "-0", "5.0000", "0.5e1", "+5", "5.", ".5", "4.99999999999999999999", "-1.25",
                        "1.5E+00", "0x5", "5,0", "abc", "1e400", "00000000000000000007.5"}) {
    for (const char* m : {"2", "-3", "+1", "007", "0000000001", "1.0", "99999999999", "2e0"}) {
      SCOPED_TRACE(std::string(x) + " / " + m);
      double v;
      int32_t d;
      // The expected outcome comes from the same converters the reader falls back on, so the fast
      // path for plain decimals must agree with them.
      const bool valid = TryStrToFloat(x, v, '.') && std::isfinite(v) && std::fabs(v) <= 3.4e38 && TryStrToInt(m, d);
      TScratch f(record(x, m));
      TTextFile F(f.Path());
      F.Reset();
      TCTab t(nullptr);
      TProps props;
      // A token the converters refuse raises an exception. A number they accept but a single
      // cannot hold makes the read return false instead.
      if (!TryStrToFloat(x, v, '.') || !TryStrToInt(m, d)) {
        EXPECT_THROW(t.ReadFromMDLSDFile(F, props), EInOutError);
        continue;
      }
      ASSERT_EQ(t.ReadFromMDLSDFile(F, props), valid);
      if (!valid) continue;
      // x from 0 to 10 is scaled by 80
      const float stored = static_cast<float>(v);
      // An x outside 0 to 10 widens the extent: -1.25 gives 11.25 and becomes 0 itself, while 5
      // leaves it at 10 and becomes 5 * 80 = 400. The value is first cut to single precision, as
      // the table stores it.
      const double lo = std::min(0.0, static_cast<double>(stored)), hi = std::max(10.0, static_cast<double>(stored));
      EXPECT_EQ(t.AtCoords(2, 1), static_cast<float>(Round<int32_t>((stored - lo) * (800.0 / (hi - lo)))));
      // The token is a difference to nitrogen's mass of 14, so "-3" gives 11 and "007" gives 21.
      EXPECT_EQ(t.AtWeight(2), static_cast<uint8_t>(IntAtWeight(7) + d));
    }
  }
}

// Scaled coordinates are rounded to the nearest whole number, halves to even.
TEST(CTabFiles, ScalingRoundsHalvesToEven) {
  // x from 0 to 25 is scaled by 32: 5/64 gives 2.5, 7/64 3.5, 201/64 100.5
  std::string text = "n\n  Qel\n\n  5  0\n";
  // Written out with six decimals because Fmt would round 0.078125 to four. The factor 32 is a
  // power of two, so the halves come out exact.
  for (const char* x : {"  0.000000", " 25.000000", "  0.078125", "  0.109375", "  3.140625"})
    text += std::string(x) + "    0.0000    0.0000 C   0  0\n";
  TCTab t(nullptr);
  ASSERT_TRUE(ReadMol(t, text + "M  END\n"));
  // Rounding halves up would give 3 and 101 in place of 2 and 100.
  const float expect[] = {0, 800, 2, 4, 100};
  for (int32_t i = 1; i <= 5; ++i) EXPECT_EQ(t.AtCoords(i, 1), expect[i - 1]) << i;
}

TEST(CTabFiles, SDRefused) {
  TCTab t(nullptr);
  ASSERT_TRUE(ReadMol(t, Chain().Text("kept")));
  TCTab before(nullptr);
  before.CopyFrom(t);
  TProps props;
  TMol cut = Chain();
  cut.Bonds.pop_back();
  cut.Counts = "  3  2";
  TMol index = Chain();
  index.Bonds[0] = BondLine(1, 9, 1);
  // The four texts end in the bond block, name atom 9 of 3, stop eight characters into the first
  // atom line, and stop inside the header.
  for (const std::string& text : {cut.Text(), index.Text() + "$$$$\n", Chain().Text().substr(0, 60),
                                  std::string("a\nb\n")}) {
    TScratch f(text);
    TTextFile F(f.Path());
    F.Reset();
    EXPECT_FALSE(t.ReadFromMDLSDFile(F, props)) << text;
    EXPECT_EQ(t.CompareWith(before), 0) << text;
  }
  // a field that is no number raises the text file's error and changes nothing
  TMol word = Chain();
  // The SD reader splits at blanks, so "abc" is the y value. It raises an error here, where the
  // molfile reader returns false for a bad coordinate.
  word.Atoms[1] = "    1.0000    abc    0.0000 O   0  0";
  for (const std::string& text :
       {word.Text(), Chain().Text() + "> <MELTP>\nunknown\n$$$$\n"}) {
    TScratch f(text);
    TTextFile F(f.Path());
    F.Reset();
    EXPECT_THROW(t.ReadFromMDLSDFile(F, props), EInOutError);
    // In the second text the structure is complete and just the data value is bad. The table must
    // stay as it was even then, so nothing may be stored before the data items are read.
    EXPECT_EQ(t.CompareWith(before), 0);
  }
}

TEST(CTabFiles, ClearTextTables) {
  // The keyword stands in the middle of a line. The first character of a name line is dropped and
  // the rest joined, which gives "Water and more!". The second atom runs over three lines, as
  // numbers may be split at any line end.
  const std::string contab =
      "some text / other words /CONTAB 7 2 rest\n"
      "xWater\n"
      "x and more\n"
      "x!\n"
      "1 8 16 0 0 0.5 1.5 2.5 1 2 1\n"
      "2 1 1 0 0\n 1 2 3\n 1 1 1\n";
  TScratch f(contab);
  TTextFile F(f.Path());
  F.Reset();
  TCTab t(nullptr);
  int changes = 0;
  t.OnChange = [&changes](TObject*) { ++changes; };
  ASSERT_TRUE(t.ReadFromClearTextFile(F));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(t.StrucName(), "Water and more!");
  ASSERT_EQ(t.NAtoms(), 2);
  EXPECT_EQ(t.AtNum(1), 8);
  EXPECT_EQ(t.AtCoords(1, 3), 2.5f);  // no scaling
  EXPECT_EQ(t.CheckConnect(2, 1), 1);

  // In this form an atom has eight partner and eight type places filled up with zeros, and no z
  // value, so z is expected as 0. The name line loses its first character here too.
  const std::string ctabg =
      "/CTABG \n 3 2\nname\n"
      "6 12 0 -1 1.5 2.5 2 0 0 0 0 0 0 0 2 0 0 0 0 0 0 0\n"
      "8 16 0 0 3 4 1 0 0 0 0 0 0 0 2 0 0 0 0 0 0 0\n";
  TScratch g(ctabg);
  TTextFile G(g.Path());
  G.Reset();
  ASSERT_TRUE(t.ReadFromClearTextFileCTABG(G));
  EXPECT_EQ(t.StrucName(), "ame");
  ASSERT_EQ(t.NAtoms(), 2);
  EXPECT_EQ(t.AtCharge(1), -1);
  EXPECT_EQ(t.CheckConnect(1, 2), 2);
  EXPECT_EQ(t.AtCoords(2, 2), 4.0f);
  EXPECT_EQ(t.AtCoords(2, 3), 0.0f);

  TCTab before(nullptr);
  before.CopyFrom(t);
  // Each text breaks one rule: no keyword, 0 or 64 atoms, a cut table, too many bonds, a bad
  // partner, an unknown element, or a line count without the lines.
  for (const std::string& bad :
       {std::string("no keyword here\n"), std::string("/CONTAB 0 0\n"), std::string("/CONTAB 4 64\n"),
        std::string("/CONTAB 4 2\n1 8 16 0 0 0 0 0 1 2 1\n"),                        // cut
        std::string("/CONTAB 4 2\n1 8 16 0 0 0 0 0 11 2 2 2 2 2 2 2 2 2 2 2\n"),     // 11 bonds
        std::string("/CONTAB 4 2\n1 8 16 0 0 0 0 0 1 3 1\n2 1 1 0 0 0 0 0 0\n"),     // no atom 3
        std::string("/CONTAB 4 2\n1 8 16 0 0 0 0 0 1 1 1\n2 1 1 0 0 0 0 0 0\n"),     // itself
        std::string("/CONTAB 4 2\n1 300 16 0 0 0 0 0 0\n2 1 1 0 0 0 0 0 0\n"),       // element
        std::string("/CONTAB 99999999 1\n name\n")}) {
    TScratch h(bad);
    TTextFile H(h.Path());
    H.Reset();
    EXPECT_FALSE(t.ReadFromClearTextFile(H)) << bad;
    EXPECT_EQ(t.CompareWith(before), 0) << bad;
  }
  // A word in a number's place raises the text file's error, whereas a number out of range, as in
  // the list above, returns false.
  TScratch h("/CONTAB 4 2\n1 8 16 0 zero 0 0 0 0\n");
  TTextFile H(h.Path());
  H.Reset();
  EXPECT_THROW(t.ReadFromClearTextFile(H), EInOutError);
  EXPECT_EQ(t.CompareWith(before), 0);
}

// The clear-text readers take what the MDL readers take: 1..63 atoms, bonds
// completed at both atoms, and a type outside 1..4 loaded as single with false.
TEST(CTabFiles, ClearTextCountsBondsAndTypes) {
  auto read = [](const std::string& text, TCTab& t) {
    TScratch f(text);
    TTextFile F(f.Path());
    F.Reset();
    return text.find("/CTABG") != std::string::npos ? t.ReadFromClearTextFileCTABG(F) : t.ReadFromClearTextFile(F);
  };
  TCTab t(nullptr), before(nullptr);
  // The name makes a refused read visible: the texts below carry a name of their own, which must
  // not replace "old".
  t.SetStrucName("old");
  before.CopyFrom(t);
  for (const std::string& none : {std::string("/CTABG\n1 0\nname\n"), std::string("/CONTAB 2 0\nname\nmore\n"),
                                  std::string("/CTABG\n65 64\nname\n")}) {
    EXPECT_FALSE(read(none, t)) << none;
    EXPECT_EQ(t.CompareWith(before), 0) << none;
    EXPECT_EQ(t.StrucName(), "old");
  }
  // A bond listed at one of its atoms only, in either direction.
  for (const std::string& oneSided :
       {std::string("/CONTAB 4 2\n1 6 12 0 0 0 0 0 1 2 2\n2 8 16 0 0 1 0 0 0\n"),
        std::string("/CONTAB 4 2\n1 6 12 0 0 0 0 0 0\n2 8 16 0 0 1 0 0 1 1 2\n"),
        std::string("/CTABG\n3 2\nn\n6 12 0 0 0 0 0 2 0 0 0 0 0 0 0 2 0 0 0 0 0 0\n"
                    "8 16 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n")}) {
    ASSERT_TRUE(read(oneSided, t)) << oneSided;
    ASSERT_EQ(t.NAtoms(), 2);
    EXPECT_EQ(t.CheckConnect(1, 2), 2) << oneSided;
    EXPECT_EQ(t.CheckConnect(2, 1), 2) << oneSided;
    // The missing entry is added once, so both atoms end with one bond, whichever of them listed
    // it.
    EXPECT_EQ(t.NBonds(1), 1);
    EXPECT_EQ(t.NBonds(2), 1);
  }
  // Bond types outside 1..4 (also listed twice): single bonds, and false.
  for (const std::string& odd : {std::string("/CONTAB 4 2\n1 6 12 0 0 0 0 0 1 2 9\n2 8 16 0 0 1 0 0 1 1 9\n"),
                                 std::string("/CONTAB 4 2\n1 6 12 0 0 0 0 0 2 2 2 0 0\n2 8 16 0 0 1 0 0 0\n"),
                                 std::string("/CTABG\n3 2\nn\n6 12 0 0 0 0 2 0 0 0 0 0 0 0 5 0 0 0 0 0 0 0\n"
                                             "8 16 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n")}) {
    EXPECT_FALSE(read(odd, t)) << odd;
    ASSERT_EQ(t.NAtoms(), 2) << odd;
    EXPECT_EQ(t.CheckConnect(1, 2), 1) << odd;
    EXPECT_EQ(t.CheckConnect(2, 1), 1) << odd;
    EXPECT_EQ(t.NBonds(1), 1) << odd;
  }
  // A bond that finds no room at its other atom is refused.
  std::string full = "/CONTAB 13 12\n1 6 12 0 0 0 0 0 10 2 3 4 5 6 7 8 9 10 11 1 1 1 1 1 1 1 1 1 1\n"
                     "2 6 12 0 0 0 0 0 10 3 4 5 6 7 8 9 10 11 12 1 1 1 1 1 1 1 1 1 1\n";
  for (int i = 3; i <= 12; ++i) full += std::to_string(i) + " 6 12 0 0 0 0 0 0\n";
  before.CopyFrom(t);
  EXPECT_FALSE(read(full, t));
  EXPECT_EQ(t.CompareWith(before), 0);
}

// Structures written by RDKit (tests/data/make_rdkit_fixtures.py) read with
// their atoms, bonds and scaled coordinates.
TEST(CTabFiles, RDKitStructures) {
  std::ifstream ref(std::string(QEL_TEST_DATA_DIR) + "/rdkit_nci_ref.txt");
  ASSERT_TRUE(ref);
  TTextFile F(std::string(QEL_TEST_DATA_DIR) + "/rdkit_nci.sdf");
  F.Reset();
  TCTab t(nullptr);
  TProps props;
  std::string word;
  int records = 0;
  while (ref >> word) {
    ASSERT_EQ(word, "mol");
    std::string name;
    int atoms, bonds;
    ref >> name >> atoms >> bonds;
    ASSERT_TRUE(t.ReadFromMDLSDFile(F, props)) << name;
    ++records;
    // The reference file is read word by word, so blanks in names are written as underscores and
    // have to be turned back.
    std::replace(name.begin(), name.end(), '_', ' ');
    EXPECT_EQ(t.StrucName(), name);
    ASSERT_EQ(t.NAtoms(), atoms) << name;
    std::vector<std::array<double, 3>> xyz(atoms);
    for (int i = 0; i < atoms; ++i) {
      std::string a, symbol;
      int charge, isotope;
      ref >> a >> symbol >> charge >> isotope >> xyz[i][0] >> xyz[i][1] >> xyz[i][2];
      EXPECT_EQ(t.AtNum(i + 1), AtomicNumber(symbol)) << name << " atom " << i + 1;
      // The table must hold the element's standard mass. The isotope word of the reference is read
      // to reach the coordinates behind it.
      EXPECT_EQ(t.AtWeight(i + 1), IntAtWeight(AtomicNumber(symbol)));
      EXPECT_EQ(t.AtCharge(i + 1), charge) << name << " atom " << i + 1;
    }
    int listed = 0;
    for (int b = 0; b < bonds; ++b) {
      std::string tag;
      int a1, a2, type;
      ref >> tag >> a1 >> a2 >> type;
      EXPECT_EQ(t.CheckConnect(a1, a2), type) << name;
      EXPECT_EQ(t.CheckConnect(a2, a1), type) << name;
      // A bond counts twice, once at each atom. Comparing the totals finds bonds in the table that
      // the reference does not have, which the lookups above would miss.
      listed += 2;
    }
    int inTable = 0;
    for (int i = 1; i <= atoms; ++i) inTable += t.NBonds(i);
    EXPECT_EQ(inTable, listed) << name;
    // the scaling, computed here from RDKit's coordinates
    double lo[3] = {1e10, 1e10, 1e10}, hi[3] = {-1e10, -1e10, -1e10};
    for (const auto& p : xyz)
      for (int d = 0; d < 3; ++d) lo[d] = std::min(lo[d], p[d]), hi[d] = std::max(hi[d], p[d]);
    // The larger of the factors for width 800 and height 600 wins. An axis without extent gives 0
    // and so takes no part, which also avoids a division by zero.
    double s = std::max(hi[0] - lo[0] > 1e-6 ? 800 / (hi[0] - lo[0]) : 0, hi[1] - lo[1] > 1e-6 ? 600 / (hi[1] - lo[1]) : 0);
    // z has no say in the factor above but is held to 32767 here like x and y. Lowering s as soon
    // as a value is too large leaves all of them in range at the end.
    for (const auto& p : xyz)
      for (int d = 0; d < 3; ++d)
        if ((p[d] - lo[d]) * s > 32767) s = 32767 / (p[d] - lo[d]);
    for (int i = 0; i < atoms; ++i)
      for (int d = 0; d < 3; ++d) EXPECT_NEAR(t.AtCoords(i + 1, d + 1), (xyz[i][d] - lo[d]) * s, 0.51) << name;
  }
  EXPECT_EQ(records, 40);
  EXPECT_TRUE(F.Eof());
}

TEST(CTabFiles, WriteAndReadBack) {
  TTextFile F(std::string(QEL_TEST_DATA_DIR) + "/rdkit_nci.sdf");
  F.Reset();
  TCTab t(nullptr);
  TProps props;
  for (int k = 0; k < 40; ++k) {
    ASSERT_TRUE(t.ReadFromMDLSDFile(F, props));
    // The charge of atom 1 runs through -3 to 3 and its mass through 0 to 2 above the standard, so
    // the 40 structures combine charges and isotopes in many ways.
    t.SetAtCharge(1, static_cast<int8_t>(k % 7 - 3));
    t.SetAtWeight(1, static_cast<uint8_t>(IntAtWeight(t.AtNum(1)) + k % 3));
    t.SetBinCASNr(k % 2 ? 7732185 : 0);

    // molfile through a text file and a stream
    TScratch out;
    {
      TTextFile W(out.Path());
      W.Rewrite();
      // The inner block ends the life of W before R opens the same file, so the reader sees the
      // finished output.
      t.WriteToMDLMolFile(W, "QL", "QelTest", 12, "round trip");
    }
    TCTab u(nullptr);
    TTextFile R(out.Path());
    R.Reset();
    ASSERT_TRUE(u.ReadFromMDLMolFile(R));
    ExpectSameTable(u, t, 0x0008);  // the molfile has no CAS number
    TMemoryStream s;
    t.WriteToMDLMolStream(s, "QL", "QelTest", 0, "");
    s.SetPosition(0);
    TCTab v(nullptr);
    ASSERT_TRUE(v.ReadFromMDLMolStream(s));
    // Program number and comment differ between the two outputs, but neither belongs to the table.
    // No bits are masked, as both tables come from the same bond lines.
    EXPECT_EQ(v.CompareWith(u), 0);

    // SD record with data items
    TProps items;
    items[0] = {"MELTP", -12.5 + k};
    // Most of these values have no exact binary form, yet they are compared with EXPECT_EQ below.
    // The writer must therefore give enough digits to restore the same double.
    items[1] = {"DIPOL", 1e-3 * k};
    TScratch sd;
    {
      TTextFile W(sd.Path());
      W.Rewrite();
      t.WriteToMDLSDFile(W, items);
      // Written twice, so that the second read proves that the first record was closed properly.
      t.WriteToMDLSDFile(W, items);
    }
    TTextFile R2(sd.Path());
    R2.Reset();
    for (int twice = 0; twice < 2; ++twice) {
      TProps back;
      ASSERT_TRUE(v.ReadFromMDLSDFile(R2, back));
      // Nothing is ignored here: the SD record carries the registry number that the molfile lacks.
      ExpectSameTable(v, t);
      EXPECT_EQ(back[0].ID, "MELTP");
      EXPECT_EQ(back[0].Par, items[0].Par);
      EXPECT_EQ(back[1].ID, "DIPOL");
      EXPECT_EQ(back[1].Par, items[1].Par);
    }
    EXPECT_TRUE(R2.Eof());

    // clear-text table: exact, with flags and attributes
    t.SetAtAttrib(1, 5);
    // 0.125 is exact in binary, and the clear-text form does not scale, so the value must come
    // back unchanged.
    t.SetAtCoords(2, 3, 0.125f);
    TScratch ct;
    {
      TTextFile W(ct.Path());
      W.Rewrite();
      t.WriteToClearTextFile(W);
    }
    TTextFile R3(ct.Path());
    R3.Reset();
    ASSERT_TRUE(v.ReadFromClearTextFile(R3));
    // The registry number is left out of the comparison. The bond order bits are not masked, so
    // this format must keep the order of the lists as well.
    EXPECT_EQ(v.CompareWith(t) & ~0x0008, 0) << ct.Text();
  }
}

// An atom without element keeps a mass number given by "M  ISO" through a
// write and a read.
TEST(CTabFiles, IsotopeOfAnAtomWithoutElement) {
  const std::string mol =
      "star\n\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n"
      "    0.0000    0.0000    0.0000 *   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "    1.5400    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "  1  2  1  0\nM  ISO  1   1  14\nM  END\n";
  TStringStream in(mol);
  TCTab t(nullptr);
  ASSERT_TRUE(t.ReadFromMDLMolStream(in));
  ASSERT_EQ(t.AtNum(1), 0);
  // A mass difference needs an element's standard mass to start from, and atom 1 has none. The
  // absolute mass of "M  ISO" has to carry the 14 both ways.
  ASSERT_EQ(t.AtWeight(1), 14);
  TMemoryStream out;
  t.WriteToMDLMolStream(out, "", "", 0, "");
  out.SetPosition(0);
  TCTab u(nullptr);
  ASSERT_TRUE(u.ReadFromMDLMolStream(out));
  EXPECT_EQ(u.AtNum(1), 0);
  EXPECT_EQ(u.AtWeight(1), 14);
  EXPECT_EQ(u.AtWeight(2), 12);
}

TEST(CTabFiles, WriterFormat) {
  TCTab t(nullptr);
  CTElem e;
  e.AtNum = 7;
  e.AtWeight = 15;
  e.Charge = 1;
  t.AddAtom(e);
  e = CTElem{};
  e.AtNum = 8;
  e.AtWeight = 16;
  e.Charge = -1;
  // The writer divides stored coordinates by 100, so 154 is written as 1.5400.
  e.Coords = {154, 0, 0};
  t.AddAtom(e);
  t.MakeConnection(1, 2, 1);
  // A line feed left in the name would push all following header lines down by one; the writer
  // puts a blank in its place.
  t.SetStrucName("line one\nline two");
  TMemoryStream s;
  t.WriteToMDLMolStream(s, "AB", "Program-name-longer", 123, "comment");
  const std::string text(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // Three header lines, the counts line, two atoms, one bond, the charge and isotope lines, and "M
  // END".
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "line one line two");
  // Two characters of initials and eight of the program name, which is cut to "Program-". The ten
  // columns after it are not checked, since they hold the date and time.
  EXPECT_EQ(lines[1].substr(0, 10), "ABProgram-");
  EXPECT_EQ(lines[1].substr(20, 2), "2D");
  EXPECT_EQ(lines[1].substr(lines[1].size() - 6), "   123");
  EXPECT_EQ(lines[3], "  2  1  0  0  0  0  0  0  0  0999 V2000");
  // Nitrogen of mass 15 is one above the standard 14, and the charge +1 has the code 3.
  EXPECT_EQ(lines[4], "    0.0000    0.0000    0.0000 N   1  3  0  0  0  0  0  0  0  0  0  0");
  EXPECT_EQ(lines[5], "    1.5400    0.0000    0.0000 O   0  5  0  0  0  0  0  0  0  0  0  0");
  EXPECT_EQ(lines[6], "  1  2  1  0");
  EXPECT_EQ(lines[7], "M  CHG  2   1   1   2  -1");
  EXPECT_EQ(lines[8], "M  ISO  1   1  15");
  // The property line gives the absolute mass 15, where the atom line gives the difference 1.
  EXPECT_EQ(lines[9], "M  END");
}
