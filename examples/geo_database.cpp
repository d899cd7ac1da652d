// The geographic database: the world data set (coastlines, lake shores and
// rivers from GSHHG, the capitals from GeoNames) is put into a database in
// the folder given as argument (without one a temporary folder, removed at
// the end), then searched by name and by area through the sorted indices,
// and summed up.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "qel/geo/Qel_geodb.h"
#include "temp_folder.h"

using namespace qel;

namespace {

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> f(1);
  for (char c : line) {
    if (c == '\t')
      f.emplace_back();
    else
      f.back() += c;
  }
  return f;
}

// Adds the items of a world data file: kind, name, closed, class and point
// count on one line, then a line per point.
int32_t Load(TGeoDB& db, const std::string& file) {
  std::ifstream in(file);
  std::string line;
  int32_t count = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = Fields(line);
    const int n = std::stoi(f.at(4));
    TgdbPolygon p(static_cast<size_t>(n));
    for (TSCoords& c : p) {
      std::getline(in, line);
      const std::vector<std::string> xy = Fields(line);
      c = {std::stof(xy.at(0)), std::stof(xy.at(1))};
    }
    const std::string& kind = f[0];
    const auto cls = static_cast<uint8_t>(std::stoi(f[3]));
    if (kind == "Town")
      db.AddTown(f[1], 0, 0, p.at(0), 0, cls, 0);
    else if (kind == "River")
      db.AddRiver(f[1], p, 0, 0, 0, 0, 0, 0, 0, cls, 0);
    else if (kind == "Lake")
      db.AddLake(f[1], p, 0, 0, 0, 0, 0, 0, 0, cls, 0);
    else
      db.AddBorder(f[1], p, f[2] == "1", 0, 0, 0, 0, 0, 0, 0, cls, 0);
    ++count;
  }
  return count;
}

// Degrees and whole minutes, "48° 13' N", the minutes in two digits (the
// library's text keeps a field of three for them, a double blank in running
// text).
std::string Angle(double value, char positive, char negative) {
  const long minutes = std::lround(std::fabs(value) * 60);
  const long min = minutes % 60;
  return std::to_string(minutes / 60) + "\xC2\xB0 " + (min < 10 ? "0" : "") + std::to_string(min) + "' " +
         (value >= 0 ? positive : negative);
}

std::string Position(float lat, float lon) { return Angle(lat, 'N', 'S') + ", " + Angle(lon, 'E', 'W'); }

// The width of a UTF-8 text in characters.
size_t Width(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Text filled with blanks to Width characters, on the right or on the left.
std::string Fill(const std::string& text, size_t width, bool left = false) {
  const std::string blanks(width > Width(text) ? width - Width(text) : 0, ' ');
  return left ? blanks + text : text + blanks;
}

}  // namespace

int main(int argc, char** argv) try {
  std::optional<TTempFolder> scratch;
  std::string dir = argc > 1 ? argv[1] : "";
  if (dir.empty()) dir = scratch.emplace("qel_geo_database").Path();
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "geo_database: cannot make the folder %s: %s\n", dir.c_str(), std::strerror(errno));
    return 1;
  }
  const std::string base = dir + "/world";
  for (const char* ext : {".qelgds", ".qelgdd", ".qelgi0", ".qelgi1", ".qelgi2", ".qelgi3", ".qelgi4"})
    std::remove((base + ext).c_str());

  TGeoDB db(nullptr);
  db.SetDBName(base);
  db.SetLazyWrite(true);  // bulk loading: the indices are written once at the end
  const int32_t items = Load(db, QEL_WORLD_DATA);
  db.SetLazyWrite(false);
  db.SetDescription("World: GSHHG crude coastlines and rivers, capitals");
  std::printf("Database %s: %d items from the world data set\n", db.DBName().c_str(), items);

  // what the summary records hold
  std::array<int32_t, 9> kinds{};
  int64_t points = 0;
  int32_t longest = 0;
  for (int32_t e = 1; e <= db.NumEntries(); ++e) {
    const TgdbData d = db.Data(e);
    ++kinds[d.ItemKind];
    if (d.ItemKind == gitTown) continue;
    points += d.NumPoints;
    if (d.ItemKind == gitRiver && (longest == 0 || d.NumPoints > db.Data(longest).NumPoints)) longest = e;
  }
  for (size_t k = 0; k < kinds.size(); ++k)
    if (kinds[k]) std::printf("  %-7s %5d\n", std::string(GDB_ITEMNAMES[k]).c_str(), kinds[k]);
  std::printf("  %lld points; header: version %d, highest item %d, \"%s\"\n", static_cast<long long>(points),
              db.DBVersion(), db.Data(db.NumEntries()).ItemId, db.Description().c_str());

  // by name
  const int32_t vienna = db.SearchData("Vienna", gitTown, 1, 0);
  const TgdbData v = db.Data(vienna);
  std::printf("Vienna is entry %d (item %d) at %s\n", vienna, v.ItemId, Position(v.LatLow, v.LongLow).c_str());

  // by area: the sorted LatLow index gives every item whose southern edge
  // lies within 5 degrees of Vienna's latitude; the box tells the rest
  std::printf("Within 5 degrees of Vienna:\n");
  const int32_t from = db.GetClosestLatLowIx(v.LatLow - 5.0);
  const int32_t to = db.GetClosestLatLowIx(v.LatLow + 5.0);
  int32_t rivers = 0;
  std::vector<std::array<std::string, 3>> towns;  // name, latitude, longitude
  std::array<size_t, 3> wide{};
  for (int32_t i = from; i < to; ++i) {
    const TgdbData d = db.Data(db.IxLatLow(i).index);
    if (d.LatHigh > v.LatLow + 5 || d.LongLow < v.LongLow - 5 || d.LongHigh > v.LongLow + 5) continue;
    if (d.ItemKind == gitTown) {
      towns.push_back({d.Name, Angle(d.LatLow, 'N', 'S'), Angle(d.LongLow, 'E', 'W')});
      for (size_t k = 0; k < 3; ++k) wide[k] = std::max(wide[k], Width(towns.back()[k]));
    } else {
      ++rivers;
    }
  }
  // a column each, the positions right-aligned
  for (const auto& t : towns)
    std::printf("  %s  %s, %s\n", Fill(t[0], wide[0]).c_str(), Fill(t[1], wide[1], true).c_str(),
                Fill(t[2], wide[2], true).c_str());
  std::printf("  and %d lines that lie wholly inside that square\n", rivers);

  // a payload
  TgdbPolygon p;
  if (longest > 0 && db.RetrievePolygon(longest, p)) {
    const TgdbData d = db.Data(longest);
    std::printf("Longest river line: %s, %zu points from %s to %s\n", d.Name.c_str(), p.size(),
                Position(p.front().Latit, p.front().Longit).c_str(), Position(p.back().Latit, p.back().Longit).c_str());
  }
  db.SetDBName("");
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "geo_database: %s\n", e.what());
  return 1;
}
