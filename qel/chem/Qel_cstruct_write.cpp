// Writers of structure files: MDL molfile and connection table (V2000), SD
// record, "/CONTAB" clear-text table.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <vector>

#include "qel/chem/Qel_cdata.h"
#include "qel/chem/Qel_cstruct.h"
#include "qel/platform/Streams.h"
#include "qel/platform/TextFile.h"

namespace qel {

namespace {

using TLines = std::vector<std::string>;

std::string Fixed(double v, int Decimals) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, Decimals);
  return std::string(buf, r.ptr);
}

// Gives the fewest digits that read back as the same value, independent of the locale.
std::string Shortest(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// A separate overload, because widening to double first would print 0.1f as 0.10000000149011612
// instead of 0.1.
std::string Shortest(float v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Never cuts: 7 in width 3 gets two blanks, but 1234 stays four characters and shifts the columns
// after it. Callers must keep values within their column.
std::string PadLeft(std::string s, size_t Width) {
  if (s.size() < Width) s.insert(0, Width - s.size(), ' ');
  return s;
}

std::string Int(int64_t v, size_t Width) { return PadLeft(std::to_string(v), Width); }

// Exactly Width characters: cut or filled with blanks; line breaks become blanks.
std::string Field(std::string_view s, size_t Width) {
  std::string f(s.substr(0, std::min(s.size(), Width)));
  for (char& c : f)
    if (c == '\r' || c == '\n') c = ' ';
  f.resize(Width, ' ');
  return f;
}

// At most 80 characters, without line breaks or trailing blanks, so free text cannot spill into
// the next line of a format that is read by line position.
std::string OneLine(std::string_view s) {
  std::string f = Field(s, std::min<size_t>(s.size(), 80));
  while (!f.empty() && f.back() == ' ') f.pop_back();
  return f;
}

void Emit(TTextFile& F, const TLines& Lines) {
  for (const std::string& l : Lines) F.WriteLn(l);
}

void Emit(TStream& S, const TLines& Lines) {
  std::string all;
  // Each line ends in a bare line feed, and the whole text goes out in a single write.
  for (const std::string& l : Lines) all += l + '\n';
  S.WriteBuffer(all.data(), static_cast<int64_t>(all.size()));
}

// The bonds of the table, each once (lower atom number first).
struct TBond {
  int32_t A1, A2, Type;
};

std::vector<TBond> Bonds(const TCTab& T) {
  std::vector<TBond> out;
  for (int32_t i = 1; i <= T.NAtoms(); ++i)
    for (int32_t k = 1; k <= T.NBonds(i); ++k) {
      const int32_t j = T.AtConnTo(i, k);
      // Partners outside the table and bonds of an atom to itself are left out, so the bond count
      // written always refers to valid atom lines.
      if (j < 1 || j > T.NAtoms() || j == i) continue;
      // A bond listed at both ends is taken at its lower atom. One listed only at the higher atom
      // is still taken, since the lower atom does not know it.
      if (j > i || T.CheckConnect(j, i) == 0) out.push_back({std::min(i, j), std::max(i, j), T.AtTypConn(i, k)});
    }
  return out;
}

// Factor from stored coordinates to Angstrom.
double AngstromFactor(const TCTab& T, const std::vector<TBond>& B) {
  double f = 1;
  switch (T.CoordUnits()) {
    case cuAngstrom: f = 1; break;
    case cuPicoM: f = 0.01; break;
    case cuNanoM: f = 10; break;
    default: {
      // Without a known unit, the drawing is scaled so that the mean bond length becomes 1.54: a
      // stored mean of 0.77 gives the factor 2.
      double sum = 0;
      for (const TBond& b : B) {
        double d2 = 0;
        for (int d = 1; d <= 3; ++d) {
          const double diff = T.AtCoords(b.A1, d) - T.AtCoords(b.A2, d);
          d2 += diff * diff;
        }
        sum += std::sqrt(d2);
      }
      // With no bonds, only zero lengths or a sum that is not finite, the factor stays 1 and no
      // division by zero arises.
      if (!B.empty() && sum > 0 && std::isfinite(sum)) f = 1.54 / (sum / static_cast<double>(B.size()));
    }
  }
  // The fixed columns hold at most 9999.9999 in magnitude.
  double big = 0;
  for (int32_t i = 1; i <= T.NAtoms(); ++i)
    for (int d = 1; d <= 3; ++d) big = std::max(big, std::fabs(static_cast<double>(T.AtCoords(i, d))));
  // Shrinks the whole structure evenly, so its shape is kept. With the largest coordinate at 20000
  // and factor 1, the factor becomes 0.49995; -9999.0000 just fills ten columns.
  if (big * f > 9999.0) f = 9999.0 / big;
  return f;
}

TLines MDLCTabLines(const TCTab& T) {
  TLines out;
  const std::vector<TBond> bonds = Bonds(T);
  const double f = AngstromFactor(T, bonds);
  // The bond count comes from the filtered list, so it agrees with the number of bond lines
  // written below.
  out.push_back(Int(T.NAtoms(), 3) + Int(static_cast<int64_t>(bonds.size()), 3) +
                "  0  0  0  0  0  0  0  0999 V2000");
  std::vector<std::pair<int32_t, int32_t>> charges, isotopes;
  for (int32_t i = 1; i <= T.NAtoms(); ++i) {
    const int32_t z = T.AtNum(i);
    std::string line;
    for (int d = 1; d <= 3; ++d) line += PadLeft(Fixed(T.AtCoords(i, d) * f, 4), 10);
    line += ' ' + Field(z >= 1 && z <= 103 ? CElemSymb(z) : "*", 3);
    int32_t massDiff = 0;
    // An atom without element has no standard mass to differ from: its mass
    // number goes out in "M  ISO" alone.
    if (T.AtWeight(i) != IntAtWeight(z)) {
      isotopes.push_back({i, T.AtWeight(i)});
      if (z >= 1 && z <= 103) massDiff = T.AtWeight(i) - IntAtWeight(z);
      // A difference that does not fit the two columns is written as 0; the full mass number still
      // stands in the isotope list.
      if (massDiff < -9 || massDiff > 99) massDiff = 0;
    }
    const int32_t charge = T.AtCharge(i);
    if (charge != 0) charges.push_back({i, charge});
    // The atom line can code charges from -3 to 3 only: +1 becomes 3 and -1 becomes 5. Others get
    // 0 here, and every nonzero charge also goes out in "M  CHG".
    const int32_t code = charge != 0 && charge >= -3 && charge <= 3 ? 4 - charge : 0;
    line += Int(massDiff, 2) + Int(code, 3) + "  0  0  0  0  0  0  0  0  0  0";
    out.push_back(line);
  }
  for (const TBond& b : bonds) out.push_back(Int(b.A1, 3) + Int(b.A2, 3) + Int(b.Type, 3) + "  0");
  auto property = [&out](const char* tag, const std::vector<std::pair<int32_t, int32_t>>& items) {
    // One property line holds at most eight pairs and starts with their number, so ten charges
    // give a line of 8 and a line of 2. An empty list writes no line.
    for (size_t k = 0; k < items.size(); k += 8) {
      const size_t n = std::min<size_t>(8, items.size() - k);
      std::string line = std::string("M  ") + tag + Int(static_cast<int64_t>(n), 3);
      for (size_t m = k; m < k + n; ++m) line += ' ' + Int(items[m].first, 3) + ' ' + Int(items[m].second, 3);
      out.push_back(line);
    }
  };
  property("CHG", charges);
  property("ISO", isotopes);
  out.push_back("M  END");
  return out;
}

TLines MDLMolLines(const TCTab& T, std::string_view User, std::string_view ProgName, int32_t Regnum,
                   std::string_view Comment) {
  TLines out;
  out.push_back(OneLine(T.StrucName()));
  const std::time_t now = std::time(nullptr);
  // Universal time, so the stamp does not depend on the time zone of the machine.
  std::tm tm{};
  gmtime_r(&now, &tm);
  // Two digits with a leading zero: 7 gives "07".
  auto two = [](int v) { return std::string(1, char('0' + v / 10 % 10)) + char('0' + v % 10); };
  bool threeD = false;
  // One z coordinate other than zero is enough to mark the structure as 3D.
  for (int32_t i = 1; i <= T.NAtoms(); ++i) threeD |= T.AtCoords(i, 3) != 0;
  // The fields stand at fixed columns: two for the user, eight for the program, ten for month,
  // day, year, hour and minute, then the dimension.
  std::string header = Field(User, 2) + Field(ProgName, 8) + two(tm.tm_mon + 1) + two(tm.tm_mday) +
                       two(tm.tm_year % 100) + two(tm.tm_hour) + two(tm.tm_min) + (threeD ? "3D" : "2D");
  // The number has six columns, so only its last six digits are kept: 12345678 becomes 345678.
  // Without a positive number the line ends after the dimension.
  if (Regnum > 0) header += " 1   1.00000     0.00000" + Int(Regnum % 1000000, 6);
  out.push_back(header);
  out.push_back(OneLine(Comment));
  const TLines ctab = MDLCTabLines(T);
  out.insert(out.end(), ctab.begin(), ctab.end());
  return out;
}

}  // namespace

void TCTab::WriteToMDLCTabFile(TTextFile& F) const { Emit(F, MDLCTabLines(*this)); }

void TCTab::WriteToMDLCTabStream(TStream& OutStream) const { Emit(OutStream, MDLCTabLines(*this)); }

void TCTab::WriteToMDLMolFile(TTextFile& F, std::string_view User, std::string_view ProgName, int32_t Regnum,
                              std::string_view comment) const {
  Emit(F, MDLMolLines(*this, User, ProgName, Regnum, comment));
}

void TCTab::WriteToMDLMolStream(TStream& OutStream, std::string_view User, std::string_view ProgName,
                                int32_t Regnum, std::string_view comment) const {
  Emit(OutStream, MDLMolLines(*this, User, ProgName, Regnum, comment));
}

void TCTab::WriteToMDLSDFile(TTextFile& F, const TProps& Props) const {
  TLines out = MDLMolLines(*this, "", "Qel", 0, "");
  if (FCASNr != 0) {
    out.push_back("> <CAS_RN>");
    out.push_back(CASNr());
    // An empty line ends each data item and must follow its value.
    out.push_back("");
  }
  for (const TPropRec& p : Props) {
    // A property without a name has nothing to put in the tag line, so it is left out.
    if (p.ID.empty()) continue;
    out.push_back("> <" + OneLine(p.ID) + ">");
    out.push_back(Shortest(p.Par));
    out.push_back("");
  }
  // Closes the record, so that repeated calls can put several structures into one file.
  out.push_back("$$$$");
  Emit(F, out);
}

void TCTab::WriteToClearTextFile(TTextFile& F) const {
  TLines out;
  const bool named = !FStrucName.empty();
  out.push_back("/CONTAB ");
  // Announces how many lines follow, then the number of atoms. Each atom takes two lines and a
  // name one more: three atoms with a name give "7 3".
  out.push_back(std::to_string(2 * FNumValidAtoms + (named ? 1 : 0)) + ' ' + std::to_string(FNumValidAtoms));
  if (named) out.push_back(' ' + OneLine(FStrucName));
  for (int32_t i = 1; i <= FNumValidAtoms; ++i) {
    const CTElem& e = FAtomEntries[i - 1];
    std::string line = std::to_string(i) + ' ' + std::to_string(e.AtNum) + ' ' + std::to_string(e.AtWeight) + ' ' +
                       std::to_string(e.Attrib) + ' ' + std::to_string(e.Charge);
    // Coordinates go out as stored, without the scaling used for the molfile.
    for (float c : e.Coords) line += ' ' + Shortest(c);
    out.push_back(line);
    const int32_t n = NBonds(i);
    std::string bonds = std::to_string(n);
    // All partners come first, then all bond types in the same order: bonds to atoms 2 and 5 of
    // types 1 and 2 give "2 2 5 1 2".
    for (int32_t k = 0; k < n; ++k) bonds += ' ' + std::to_string(e.ConnTo[k]);
    for (int32_t k = 0; k < n; ++k) bonds += ' ' + std::to_string(e.TypConn[k]);
    out.push_back(bonds);
  }
  Emit(F, out);
}

}  // namespace qel
