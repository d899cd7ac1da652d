// Element data, X-ray lines, CAS numbers and name compression.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "qel/chem/Qel_cdata.h"

using namespace qel;

// Lookup is case-sensitive and works on the whole text: "Cl" gives 17, while "CL", "cl" and the
// empty text give 0, the answer for no element.
TEST(CData, SymbolsNamesAndLookups) {
  EXPECT_EQ(AtomicNumber("Cl"), 17);
  EXPECT_EQ(AtomicNumber("CL"), 0);
  EXPECT_EQ(AtomicNumber("cl"), 0);
  EXPECT_EQ(AtomicNumber(""), 0);
  // every text of up to three bytes against the symbol list
  std::map<std::string, int32_t> symbols;
  // Built from CElemSymb, so the loops below prove AtomicNumber to be its exact inverse; they say
  // nothing about the symbols themselves.
  for (int32_t z = 1; z <= 103; ++z) symbols[CElemSymb(z)] = z;
  // A value of -1 for b or c means that the byte is absent. A one-byte text gets no third byte; a
  // two-byte text is tried as it is, with a blank and with 'e' appended. That makes 256 * (1 + 256
  // * 3) = 196864 texts, among them symbols with something trailing, such as "Cl ".
  for (int a = 0; a < 256; ++a)
    for (int b = -1; b < 256; ++b)
      for (int c = -1; c < (b < 0 ? 0 : 2); ++c) {
        // The count constructor keeps a zero byte as a real character, so a = 0 tests a text of
        // length one and not the empty text.
        std::string s(1, static_cast<char>(a));
        if (b >= 0) s += static_cast<char>(b);
        if (c >= 0) s += c == 0 ? ' ' : 'e';
        const auto found = symbols.find(s);
        const int32_t expect = found == symbols.end() ? 0 : found->second;
        // ASSERT ends the test at the first mismatch instead of reporting thousands of them.
        ASSERT_EQ(AtomicNumber(s), expect) << s;
      }
  for (int32_t z = 1; z <= 103; ++z) {
    EXPECT_EQ(AtomicNumber(CElemSymb(z)), z);
    EXPECT_LE(CElemName(z).size(), 12u);
  }
  struct {
    int32_t Z;
    const char* Name;
  } const names[] = {{13, "aluminum"}, {16, "sulfur"}, {55, "cesium"}, {74, "tungsten"}, {26, "iron"}, {82, "lead"}};
  for (const auto& c : names) EXPECT_EQ(CElemName(c.Z), c.Name);
  // Numbers just outside 1..103 and a negative one must give empty texts and zeros, not an access
  // beyond the tables.
  for (int32_t z : {0, 104, -1}) {
    EXPECT_EQ(CElemSymb(z), "");
    EXPECT_EQ(CElemName(z), "");
    EXPECT_EQ(IntAtWeight(z), 0);
    EXPECT_EQ(ExactAtWeight(z), 0.0);
    EXPECT_EQ(ChemAtWeight(z), 0.0);
    EXPECT_EQ(ShortElectronConfig(z), "");
  }
}

TEST(CData, MassesAsListed) {
  // The nominal mass is that of one isotope, not the rounded average weight: nickel (28) has 58
  // although its average is near 58.7.
  struct {
    int32_t Z, Nominal;
  } const nominal[] = {{28, 58}, {42, 98}, {52, 130}, {91, 230}, {102, 255}, {1, 1}, {103, 256}};
  for (const auto& c : nominal) EXPECT_EQ(IntAtWeight(c.Z), c.Nominal) << c.Z;
  struct {
    int32_t Z;
    double Exact;
  } const exact[] = {{1, 1.007825},  {6, 12.0},      {7, 14.003074},  {8, 15.994915}, {9, 18.998405},
                     {15, 30.973763}, {16, 31.972073}, {17, 34.968854}, {35, 78.918332}, {53, 126.904476},
                     {43, 96.905},    {91, 230.0},     {103, 256.02}};
  for (const auto& c : exact) EXPECT_EQ(ExactAtWeight(c.Z), c.Exact) << c.Z;
  struct {
    int32_t Z;
    double Average;
  } const average[] = {{1, 1.00797}, {6, 12.01115}, {7, 14.0067}, {8, 15.9994}, {17, 35.453},
                       {35, 79.909}, {26, 55.847},  {90, 232.038}, {92, 238.03}};
  for (const auto& c : average) EXPECT_EQ(ChemAtWeight(c.Z), c.Average) << c.Z;
  // Zero stands for "no average weight listed". From 84 on listed and unlisted elements mix (90
  // and 92 have a weight), which is why the loop below asks for a weight up to 83 only.
  for (int32_t z : {43, 61, 84, 85, 86, 87, 88, 89, 91, 93, 100, 103}) EXPECT_EQ(ChemAtWeight(z), 0.0) << z;
  // every other element has a weight, and an exact mass near its mass number
  for (int32_t z = 1; z <= 103; ++z) {
    // The tolerance is nearly used up by real mass defects: iodine has 126.904476 against 127, a
    // difference of 0.0955. A value from a neighbouring row would normally miss it.
    EXPECT_NEAR(ExactAtWeight(z), IntAtWeight(z), 0.1) << z;
    if (z < 84 && z != 43 && z != 61) {
      EXPECT_GT(ChemAtWeight(z), 0) << z;
    }
  }
}

TEST(CData, RadiiAndElectrons) {
  // A radius of 0 means that none is listed, as for 54 and 2.
  EXPECT_EQ(VDWRadius(54), 0.0);
  EXPECT_DOUBLE_EQ(VDWRadius(6), 1.8);
  EXPECT_DOUBLE_EQ(VDWRadius(53), 2.15);
  EXPECT_EQ(VDWRadius(2), 0.0);
  // The counts agree with the s and p electrons of the highest shell in the configurations below:
  // 31 ends in 4s2 4p1 and has 3, its 3d10 left out; 46 ends in 4d10 without any 5s and has 0.
  struct {
    int32_t Z, Outer;
  } const outer[] = {{1, 1}, {2, 2}, {46, 0}, {24, 1}, {29, 1}, {41, 1}, {42, 1}, {44, 1},
                     {45, 1}, {47, 1}, {78, 1}, {79, 1}, {43, 2}, {31, 3}, {36, 8}, {64, 2}};
  for (const auto& c : outer) EXPECT_EQ(NumOuterElectrons(c.Z), c.Outer) << c.Z;
  struct {
    int32_t Z;
    const char* Short;
  } const configs[] = {{31, "[Ar] 3d10 4s2 4p1"}, {24, "[Ar] 3d5 4s1"},     {46, "[Kr] 4d10"},
                       {57, "[Xe] 5d1 6s2"},      {64, "[Xe] 4f7 5d1 6s2"}, {78, "[Xe] 4f14 5d9 6s1"},
                       {58, "[Xe] 4f2 6s2"},      {71, "[Xe] 4f14 5d1 6s2"}, {103, "[Rn] 5f14 6d1 7s2"},
                       {96, "[Rn] 5f7 6d1 7s2"},  {1, "1s1"},              {10, "[He] 2s2 2p6"}};
  for (const auto& c : configs) EXPECT_EQ(ShortElectronConfig(c.Z), c.Short) << c.Z;
  // The full text replaces the noble-gas core by its own electrons, down to 1s2. The order is that
  // of the joined cores, not of the shell numbers: for 88, 4f14 follows 5p6.
  EXPECT_EQ(FullElectronConfig(1), "1s1");
  EXPECT_EQ(FullElectronConfig(3), "1s2 2s1");
  EXPECT_EQ(FullElectronConfig(11), "1s2 2s2 2p6 3s1");
  EXPECT_EQ(FullElectronConfig(88), "1s2 2s2 2p6 3s2 3p6 3d10 4s2 4p6 4d10 5s2 5p6 4f14 5d10 6s2 6p6 7s2");
  // The limit is tight: a text like "[Xe] 4f14 5d10 6s2 6p6" has exactly 22 characters.
  for (int32_t z = 1; z <= 103; ++z) EXPECT_LE(ShortElectronConfig(z).size(), 22u);
}

TEST(CData, PeriodicLayout) {
  // Columns and rows count from 0. Elements 58..71 and 90..103 stand in two extra rows, 7 and 8,
  // from column 4 to 17, so 58 is at 58 - 54 = 4 and 103 at 103 - 86 = 17.
  struct {
    int32_t Z, Column, Row;
  } const cells[] = {{1, 0, 0},  {2, 17, 0}, {3, 0, 1},  {5, 12, 1}, {18, 17, 2}, {19, 0, 3}, {36, 17, 3},
                     {55, 0, 5}, {57, 2, 5}, {72, 3, 5}, {86, 17, 5}, {89, 2, 6}, {58, 4, 7}, {71, 17, 7},
                     {90, 4, 8}, {103, 17, 8}};
  for (const auto& c : cells) {
    int32_t col = -1, row = -1;
    PerSysCoord(c.Z, col, row);
    EXPECT_EQ(col, c.Column) << c.Z;
    EXPECT_EQ(row, c.Row) << c.Z;
  }
  // Starting from 5 shows that an unknown element resets both outputs to 0 instead of leaving them
  // alone.
  int32_t col = 5, row = 5;
  PerSysCoord(104, col, row);
  EXPECT_EQ(col, 0);
  EXPECT_EQ(row, 0);
  // every element has exactly one cell
  for (int32_t z = 1; z <= 103; ++z) {
    PerSysCoord(z, col, row);
    // Cell (0, 0) belongs to hydrogen and is also the answer for unknown elements, so no other
    // element may get it.
    EXPECT_TRUE(z == 1 || col != 0 || row != 0) << z;
  }
}

TEST(CData, EDXLines) {
  double k, l, m;
  EXPECT_EQ(GetEDXLines(47, k, l, m), 1);
  EXPECT_EQ(k, 0.0);
  EXPECT_EQ(l, 2.984);
  EXPECT_EQ(m, 0.0);
  // 3 and 93 are the neighbours of the table's range 4..92. They give -1 and clear all three
  // energies, which the sum below checks.
  EXPECT_EQ(GetEDXLines(3, k, l, m), -1);
  EXPECT_EQ(GetEDXLines(93, k, l, m), -1);
  EXPECT_EQ(k + l + m, 0.0);
  struct {
    int32_t Z;
    double K, L, M;
  } const listed[] = {{4, 0.11, 0, 0},       {5, 0.183, 0, 0},       {26, 6.398, 0.705, 0},  {29, 8.04, 0.93, 0},
                      {79, 0, 9.712, 2.12},  {82, 0, 10.55, 2.342},  {90, 0, 12.967, 2.991}, {92, 0, 13.612, 3.164}};
  for (const auto& c : listed) {
    GetEDXLines(c.Z, k, l, m);
    EXPECT_EQ(k, c.K) << c.Z;
    EXPECT_EQ(l, c.L) << c.Z;
    EXPECT_EQ(m, c.M) << c.Z;
  }
  TDoubleArray e;
  TIntArray z;
  // The window search returns the number of lines and fills two parallel arrays, sorted by energy.
  // The table has 89 * 3 = 267 places; the 147 found show that a 0 entry counts as "no line" even
  // though 0 lies in the window.
  EXPECT_EQ(GetEDXLines(0, 100, e, z), 147);
  ASSERT_EQ(z.size(), 147u);
  EXPECT_TRUE(std::is_sorted(e.begin(), e.end()));
  for (size_t i = 0; i < e.size(); ++i) {
    GetEDXLines(z[i], k, l, m);
    EXPECT_TRUE(e[i] == k || e[i] == l || e[i] == m) << i;
  }
  // The window ends below beryllium's 0.11, and an empty result must also clear the 147 entries of
  // the search before.
  EXPECT_EQ(GetEDXLines(0.0, 0.1, e, z), 0);
  EXPECT_TRUE(e.empty() && z.empty());
  // closed window: exactly the Ag L line
  EXPECT_EQ(GetEDXLines(2.984, 2.984, e, z), 1);
  EXPECT_EQ(z[0], 47);
}

TEST(CData, CASNumbers) {
  // The last digit is a checksum: the others, weighted 1, 2, 3... from the right, are summed
  // modulo 10. For 7732-18-5 that is 8 + 2 + 6 + 12 + 35 + 42 = 105, hence 5.
  EXPECT_TRUE(CheckCASNr(7732185));
  EXPECT_FALSE(CheckCASNr(7732184));
  EXPECT_TRUE(CheckCASNr(0));
  EXPECT_TRUE(CheckCASNr(50000));
  EXPECT_EQ(FormatCASNr(7732185), "7732-18-5");
  EXPECT_EQ(FormatCASNr(50000), "50-00-0");
  // Short numbers are padded with zeros so that the two-digit middle group and the leading group
  // are never empty.
  EXPECT_EQ(FormatCASNr(5), "0-00-5");
  int32_t nr = 1;
  EXPECT_TRUE(ConvertStrToCASNr(" 7732-18-5 ", nr));
  EXPECT_EQ(nr, 7732185);
  // Decimal digits only: no sign, no hexadecimal prefix, no inner blank.
  for (const char* bad : {"7732-185", "77-321-85", "7732-18-", "-18-5x", "7732-1-85", "", "a732-18-5", "+-11-3",
                          "0-x8-5", "$7-32-5", "0x-85-5", "-1-23-4", "77 -18-5", "0-0x-5"}) {
    // The marker 1 shows that a text of the wrong form leaves the number untouched.
    nr = 1;
    EXPECT_FALSE(ConvertStrToCASNr(bad, nr)) << bad;
    EXPECT_EQ(nr, 1) << bad;
  }
  // A well-formed number with a wrong check digit is stored although the result is false, unlike
  // the malformed texts above.
  EXPECT_FALSE(ConvertStrToCASNr("7732-18-4", nr));
  EXPECT_EQ(nr, 7732184);
  nr = 1;
  EXPECT_FALSE(ConvertStrToCASNr("99999999999-18-4", nr));  // does not fit an Integer
  EXPECT_EQ(nr, 1);
}

TEST(CData, NameCompression) {
  EXPECT_EQ(CompressChemName("methanol"), std::string("\xE7\xFC\xFD"));
  EXPECT_EQ(CompressChemName(""), "");
  EXPECT_EQ(DeCompressChemName(""), "");
  for (const char* name : {"Methanol", "2-Hydroxybenzoic acid", "Benzoylperoxide", "tert-Butylmethylether",
                           "1,3-Dichlorobenzene", "Glucose", "ZZZ", "bis(2-ethylhexyl)phthalate"}) {
    // Packing drops the case, so unpacking can give back the lower-case name at best. The cast to
    // unsigned char is needed because tolower is undefined for negative values.
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string packed = CompressChemName(name);
    EXPECT_LE(packed.size(), lower.size());
    EXPECT_EQ(DeCompressChemName(packed), lower) << name;
  }
  EXPECT_LT(CompressChemName("benzoylperoxide").size(), 8u);
}
