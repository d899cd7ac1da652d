/*
 * Answers element queries by indexing constant tables with Z, after a range check that turns bad
 * input into an empty or zero result. Symbol lookup and the periodic layout use tables computed at
 * compile time from the literal data, so they follow changes there. The remaining routines handle
 * X-ray lines, CAS numbers and chemical names; text becomes a CAS number only after its hyphen
 * layout, its digits and its conversion have passed, and the check digit is tested last. Name
 * compression and decompression share one fragment list, whose order defines the codes.
 */
#include "qel/chem/Qel_cdata.h"

#include <array>
#include <cstring>

#include "qel/chem/detail/ElementTables.h"
#include "qel/numerics/Qel_openarrays.h"
#include "qel/platform/SysUtils.h"

namespace qel {

namespace {

constexpr int32_t kMaxZ = 103;

// Slot 0 is a filler so that Z is the index itself; kZBySymbol is built from this list.
constexpr std::array<const char*, 104> kSymbols = {
    "",   "H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne", "Na", "Mg", "Al", "Si", "P",  "S",  "Cl",
    "Ar", "K",  "Ca", "Sc", "Ti", "V",  "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn", "Ga", "Ge", "As", "Se", "Br",
    "Kr", "Rb", "Sr", "Y",  "Zr", "Nb", "Mo", "Tc", "Ru", "Rh", "Pd", "Ag", "Cd", "In", "Sn", "Sb", "Te", "I",
    "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd", "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb", "Lu",
    "Hf", "Ta", "W",  "Re", "Os", "Ir", "Pt", "Au", "Hg", "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac",
    "Th", "Pa", "U",  "Np", "Pu", "Am", "Cm", "Bk", "Cf", "Es", "Fm", "Md", "No", "Lr"};

// Needs 16 bits because the heaviest entries exceed 255, such as 257 for Z = 100.
constexpr std::array<uint16_t, 104> kNominal = {
    0,   1,   4,   7,   9,   11,  12,  14,  16,  19,  20,  23,  24,  27,  28,  31,  32,  35,  40,  39,  40,
    45,  48,  51,  52,  55,  56,  59,  58,  63,  64,  69,  74,  75,  80,  79,  84,  85,  88,  89,  90,  93,
    98,  97,  102, 103, 106, 107, 114, 115, 120, 121, 130, 127, 132, 133, 138, 139, 140, 141, 142, 145, 152,
    153, 158, 159, 164, 165, 166, 169, 174, 175, 180, 181, 184, 187, 192, 193, 195, 197, 202, 205, 208, 209,
    209, 211, 222, 223, 226, 227, 232, 230, 238, 237, 244, 243, 247, 247, 251, 254, 257, 257, 255, 256};

// Hundredths of an Angstrom, Z = 1..53.
constexpr std::array<uint16_t, 54> kVdW = [] {
  // Entries not assigned below stay 0, which VDWRadius passes on as "no radius".
  std::array<uint16_t, 54> r{};
  r[1] = 120, r[5] = 98, r[6] = 180, r[7] = 150, r[8] = 140, r[9] = 135, r[14] = 138, r[15] = 190;
  r[16] = 185, r[17] = 180, r[33] = 200, r[34] = 200, r[35] = 195, r[51] = 220, r[52] = 220, r[53] = 215;
  return r;
}();

// 9 rows of 18 columns.
constexpr std::array<uint8_t, 162> kLayout = [] {
  // Empty cells stay 0, which no valid Z equals, so PerSysCoord cannot stop on one.
  std::array<uint8_t, 162> t{};
  auto put = [&t](int row, int col, int z) { t[row * 18 + col] = static_cast<uint8_t>(z); };
  put(0, 0, 1), put(0, 17, 2);
  for (int p = 0; p < 2; ++p) {  // Li..Ne, Na..Ar
    const int first = 3 + 8 * p;
    put(1 + p, 0, first), put(1 + p, 1, first + 1);
    // The six elements after the first two go to columns 12..17, leaving a gap: for p = 0 these
    // are Z = 5..10.
    for (int k = 0; k < 6; ++k) put(1 + p, 12 + k, first + 2 + k);
  }
  for (int c = 0; c < 18; ++c) put(3, c, 19 + c), put(4, c, 37 + c);
  put(5, 0, 55), put(5, 1, 56), put(5, 2, 57);
  // Column 3 resumes at Z = 72; the skipped 58..71 are placed in row 7 below, and 90..103 in row
  // 8.
  for (int c = 3; c < 18; ++c) put(5, c, 72 + c - 3);
  put(6, 0, 87), put(6, 1, 88), put(6, 2, 89);
  for (int c = 4; c < 18; ++c) put(7, c, 58 + c - 4), put(8, c, 90 + c - 4);
  return t;
}();

// Longer fragments come first, so "methyl" is replaced before "ethyl", and "ethyl" before "yl".
// The position is also the code (128 + index): reordering or replacing entries changes the meaning
// of names already compressed.
constexpr std::array<const char*, 128> kFragments = {
    "benzoyl", "deutero", "methoxy", "hydroxy", "bicyclo", "aldehyd", "phospho", "carboxy", "mercapt", "salicyl",
    "benzyl",  "methyl",  "propyl",  "naphth",  "ethoxy",  "sulfid",  "phenyl",  "acetyl",  "formyl",  "anthra",
    "chinon",  "pentyl",  "heptyl",  "saeure",  "nitril",  "nitrid",  "phosph",  "sulfon",  "pyrrol",  "phthal",
    "styrol",  "erythr",  "butyl",   "ethyl",   "indol",   "nitro",   "amino",   "chlor",   "ether",   "fluor",
    "allyl",   "tetra",   "penta",   "hepta",   "furan",   "hydro",   "cyano",   "hexyl",   "octyl",   "epoxy",
    "cyclo",   "ester",   "inden",   "pyren",   "lacto",   "menth",   "silic",   "quino",   "piper",   "malon",
    "stear",   "xanth",   "xylol",   "vinyl",   "ortho",   "ammon",   "thren",   "alpha",   "gamma",   "gluc",
    "brom",    "imid",    "mono",    "hexa",    "octa",    "nona",    "deca",    "glyc",    "thio",    "carb",
    "oxim",    "dien",    "semi",    "acid",    "tolu",    "tert",    "anil",    "para",    "meta",    "acet",
    "pyri",    "oxid",    "amid",    "amin",    "phen",    "benz",    "oxal",    "keto",    "prop",    "tere",
    "prog",    "terp",    "quin",    "meth",    "imin",    "fruc",    "ilid",    "hydr",    "beta",    "oxy",
    "per",     "ose",     "oyl",     "iod",     "lin",     "sil",     "tri",     "iso",     "oxo",     "bis",
    "azo",     "yl",      "on",      "en",      "an",      "ol",      "di",      "in"};

bool InRange(int32_t Z) { return Z >= 1 && Z <= kMaxZ; }

// Z by symbol without a search (the structure readers look up every atom):
// entry 27 * (first - 'A') + (second - 'a' + 1), + 0 for one letter.
constexpr std::array<uint8_t, 26 * 27> kZBySymbol = [] {
  std::array<uint8_t, 26 * 27> t{};
  for (int32_t z = 1; z <= kMaxZ; ++z) {
    const char* s = kSymbols[z];
    // "C" lands at 27 * 2 = 54 and "Ca" at 55, so one-letter and two-letter symbols cannot
    // collide. Unused cells stay 0, the result for an unknown symbol.
    t[27 * (s[0] - 'A') + (s[1] ? s[1] - 'a' + 1 : 0)] = static_cast<uint8_t>(z);
  }
  return t;
}();

}  // namespace

std::string CElemSymb(int32_t Z) { return InRange(Z) ? kSymbols[Z] : ""; }
std::string CElemName(int32_t Z) { return InRange(Z) ? chemdata::ElementNames[Z] : ""; }

int32_t AtomicNumber(std::string_view Symbol) {
  // These letter checks also keep the index below within the 26 * 27 table.
  if (Symbol.empty() || Symbol.size() > 2 || Symbol[0] < 'A' || Symbol[0] > 'Z') return 0;
  int second = 0;
  if (Symbol.size() == 2) {
    if (Symbol[1] < 'a' || Symbol[1] > 'z') return 0;
    second = Symbol[1] - 'a' + 1;
  }
  return kZBySymbol[27 * (Symbol[0] - 'A') + second];
}

int32_t IntAtWeight(int32_t Z) { return InRange(Z) ? kNominal[Z] : 0; }
double ExactAtWeight(int32_t Z) { return InRange(Z) ? chemdata::ExactMasses[Z] : 0.0; }
double ChemAtWeight(int32_t Z) { return InRange(Z) ? chemdata::AverageWeights[Z] : 0.0; }
// The limit is 53 rather than kMaxZ because the radius table ends there.
double VDWRadius(int32_t Z) { return Z >= 1 && Z <= 53 ? kVdW[Z] * 0.01 : 0.0; }
int32_t NumOuterElectrons(int32_t Z) { return InRange(Z) ? chemdata::OuterElectrons[Z] : 0; }
std::string ShortElectronConfig(int32_t Z) { return InRange(Z) ? chemdata::ShortConfigs[Z] : ""; }

std::string FullElectronConfig(int32_t Z) {
  static constexpr std::array<std::pair<const char*, const char*>, 6> cores = {{
      {"[He]", "1s2"},
      {"[Ne]", "1s2 2s2 2p6"},
      {"[Ar]", "1s2 2s2 2p6 3s2 3p6"},
      {"[Kr]", "1s2 2s2 2p6 3s2 3p6 3d10 4s2 4p6"},
      {"[Xe]", "1s2 2s2 2p6 3s2 3p6 3d10 4s2 4p6 4d10 5s2 5p6"},
      {"[Rn]", "1s2 2s2 2p6 3s2 3p6 3d10 4s2 4p6 4d10 5s2 5p6 4f14 5d10 6s2 6p6"},
  }};
  // A text starting with a bracketed core has that four-character label replaced by the
  // written-out shells: "[Ne] 3s1" would become "1s2 2s2 2p6 3s1". Text without such a label,
  // including the empty one for a bad Z, is returned as it is.
  std::string s = ShortElectronConfig(Z);
  for (const auto& [core, full] : cores)
    if (s.starts_with(core)) return full + s.substr(4);
  return s;
}

// Searches the layout cell by cell; Z = 26 is found at index 61, giving column 61 % 18 = 7 and row
// 61 / 18 = 3. Hydrogen also sits at 0, 0, so that result alone does not reveal an invalid Z.
void PerSysCoord(int32_t Z, int32_t& Column, int32_t& Row) {
  Column = 0;
  Row = 0;
  if (!InRange(Z)) return;
  for (int32_t i = 0; i < 162; ++i)
    if (kLayout[i] == Z) {
      Column = i % 18;
      Row = i / 18;
      return;
    }
}

int32_t GetEDXLines(int32_t Z, double& KAlpha, double& LAlpha, double& MAlpha) {
  // Cleared before the range check, so the outputs are 0 when -1 is returned.
  KAlpha = LAlpha = MAlpha = 0;
  if (Z < 4 || Z > 92) return -1;
  const double* row = chemdata::EDXLines[Z - 4];
  KAlpha = row[0];
  LAlpha = row[1];
  MAlpha = row[2];
  return (KAlpha > 0) + (LAlpha > 0) + (MAlpha > 0);
}

int32_t GetEDXLines(double LowEnergy, double HighEnergy, TDoubleArray& Energies, TIntArray& AtomicNumbers) {
  Energies.clear();
  AtomicNumbers.clear();
  // Only a starting capacity, not a limit: the loops examine 89 * 3 = 267 table values.
  Energies.reserve(184);
  AtomicNumbers.reserve(184);
  for (int32_t z = 4; z <= 92; ++z)
    for (int k = 0; k < 3; ++k) {
      const double e = chemdata::EDXLines[z - 4][k];
      if (e > 0 && LowEnergy <= e && e <= HighEnergy) {
        Energies.push_back(e);
        AtomicNumbers.push_back(z);
      }
    }
  TIntArray perm;
  openarrays::SortArray(true, Energies, perm);
  TIntArray sorted(AtomicNumbers.size());
  // Sorting moves only the energies, so the elements are brought into the same order through perm,
  // whose entries are 1-based original positions: perm[0] = 3 takes the element from index 2.
  for (size_t k = 0; k < perm.size(); ++k) sorted[k] = AtomicNumbers[perm[k] - 1];
  AtomicNumbers = std::move(sorted);
  return static_cast<int32_t>(Energies.size());
}

// Weights the digits 1, 2, 3 and so on, leftwards from the one beside the check digit. For
// 7732185: 8*1 + 1*2 + 2*3 + 3*4 + 7*5 + 7*6 = 105, and 105 % 10 matches the final 5.
bool CheckCASNr(int32_t CASNr) {
  const int32_t check = CASNr % 10;
  int32_t rest = CASNr / 10;
  int32_t sum = 0;
  int32_t weight = 1;
  do {
    sum += (rest % 10) * weight;
    rest /= 10;
    ++weight;
  } while (rest != 0);
  return check == sum % 10;
}

std::string FormatCASNr(int32_t CASNr) {
  std::string s = std::to_string(CASNr);
  // Pads to four digits so that each group has its digits and size() - 3 cannot wrap around; 58
  // becomes "0058" and then "0-05-8".
  if (s.size() < 4) s.insert(0, 4 - s.size(), '0');
  // This hyphen must go in first, as its position counts from the unhyphenated length: 7732185
  // becomes "7732-185", then "7732-18-5".
  s.insert(s.size() - 3, 1, '-');
  s.insert(s.size() - 1, 1, '-');
  return s;
}

bool ConvertStrToCASNr(std::string_view Text, int32_t& CASNr) {
  while (!Text.empty() && Text.front() == ' ') Text.remove_prefix(1);
  while (!Text.empty() && Text.back() == ' ') Text.remove_suffix(1);
  size_t first = std::string_view::npos, second = std::string_view::npos;
  int hyphens = 0;
  for (size_t i = 0; i < Text.size(); ++i)
    if (Text[i] == '-') {
      if (++hyphens == 1) first = i;
      else if (hyphens == 2) second = i;
    }
  // The count is tested first, so the positions are compared only when both were found. "58-08-2"
  // has hyphens at 2 and 5 and length 7, which fits.
  if (hyphens != 2 || second != first + 3 || second + 2 != Text.size()) return false;
  std::string digits;
  digits.reserve(Text.size());
  for (char c : Text) {
    if (c == '-') continue;
    // the platform's conversion would also take a sign or "$" and "0x"
    if (c < '0' || c > '9') return false;
    digits.push_back(c);
  }
  // Converted into a local so that a number out of range leaves CASNr untouched.
  int32_t value;
  if (!TryStrToInt(digits, value)) return false;
  CASNr = value;
  return CheckCASNr(value);
}

std::string CompressChemName(std::string_view Name) {
  std::string s(Name);
  // The fragments are lower case, so the name is folded first; decompression therefore returns
  // lower-case text.
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  // One pass per fragment, in dictionary order: "Methylbenzol" becomes the three bytes 139
  // ("methyl"), 223 ("benz") and 253 ("ol").
  for (int i = 0; i < 128; ++i) {
    const std::string_view frag = kFragments[i];
    const char code = static_cast<char>(128 + i);
    // Replacements only shorten the text and never create an earlier match of
    // the same fragment (the code byte is no letter), so the search goes on
    // from where the last one was found.
    size_t at = 0;
    while ((at = s.find(frag, at)) != std::string::npos) s.replace(at, frag.size(), 1, code);
  }
  return s;
}

std::string DeCompressChemName(std::string_view Name) {
  std::string out;
  out.reserve(Name.size() * 3);
  for (char c : Name) {
    // Where plain char is signed, codes from 128 up would be negative and miss the test below
    // without this cast.
    const auto u = static_cast<unsigned char>(c);
    if (u >= 128) out += kFragments[u - 128];
    else out.push_back(c);
  }
  return out;
}

}  // namespace qel
