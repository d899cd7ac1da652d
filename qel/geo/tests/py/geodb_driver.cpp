// Drives a TGeoDB from commands on standard input, one per line, fields
// separated by tabs, for the Python checks beside it.  Each command answers
// one line: "ok <number>" or "error <message>".
//
//   open B | close | lazy 0|1 | gc | load <world.txt>
//   add <kind> <name> <closed> <class> <n> <lat> <lon> ...   (kind: a name of
//       GDB_ITEMNAMES; for BLOB, n bytes as hexadecimal text in one field)
//   replace <item id> <kind> ...   delete <item id>   searchid <item id>
//   closest <index 0..4> <value>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "qel/geo/Qel_geodb.h"

using namespace qel;

namespace {

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> f;
  std::string cur;
  for (char c : line) {
    if (c == '\t') {
      f.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  f.push_back(cur);
  return f;
}

TgdbItem Kind(const std::string& s) {
  for (size_t k = 0; k < GDB_ITEMNAMES.size(); ++k)
    if (GDB_ITEMNAMES[k] == s) return static_cast<TgdbItem>(k);
  throw std::runtime_error("unknown kind " + s);
}

// Adds (Entry 0) or replaces an item from fields f[at..]: kind, name, closed,
// class, n, then the points or the bytes.
int32_t Put(TGeoDB& db, int32_t Entry, const std::vector<std::string>& f, size_t at) {
  const TgdbItem kind = Kind(f.at(at));
  const std::string& name = f.at(at + 1);
  const bool closed = f.at(at + 2) == "1";
  const auto cls = static_cast<uint8_t>(std::stoi(f.at(at + 3)));
  const int n = std::stoi(f.at(at + 4));
  if (kind == gitBLOB) {
    std::string bytes;
    const std::string& hex = n > 0 ? f.at(at + 5) : std::string();
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    TMetaInfo m;
    m.Caption = name;
    if (Entry == 0)
      return db.AddBLOB(name, 0, 0, -1, 1, -2, 2, 0, cls, 0, m, bytes.data(), static_cast<int32_t>(bytes.size()));
    db.ReplaceBLOB(Entry, name, 0, 0, -1, 1, -2, 2, 0, cls, 0, m, bytes.data(), static_cast<int32_t>(bytes.size()));
    return Entry;
  }
  TgdbPolygon p(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) p[static_cast<size_t>(i)] = {std::stof(f.at(at + 5 + 2 * i)), std::stof(f.at(at + 6 + 2 * i))};
  if (kind == gitTown) {
    if (Entry == 0) return db.AddTown(name, 0, 0, p.at(0), 0, cls, 0);
    db.ReplaceTown(Entry, name, 0, 0, p.at(0), 0, cls, 0);
    return Entry;
  }
  if (Entry == 0) {
    switch (kind) {
      case gitBorder: return db.AddBorder(name, p, closed, 0, 0, 0, 0, 0, 0, 0, cls, 0);
      case gitCity: return db.AddCity(name, p, closed, 0, 0, 0, 0, 0, 0, 0, cls, 0);
      case gitLake: return db.AddLake(name, p, 0, 0, 0, 0, 0, 0, 0, cls, 0);
      case gitRiver: return db.AddRiver(name, p, 0, 0, 0, 0, 0, 0, 0, cls, 0);
      case gitRoad: return db.AddRoad(name, p, 0, 0, 0, 0, 0, 0, 0, cls, 0);
      default: return db.AddRoute(name, p, 0, 0, 0, 0, 0, 0, 0, cls, 0);
    }
  }
  switch (kind) {
    case gitBorder: db.ReplaceBorder(Entry, name, p, closed, 0, 0, 0, 0, 0, 0, 0, cls, 0); break;
    case gitCity: db.ReplaceCity(Entry, name, p, closed, 0, 0, 0, 0, 0, 0, 0, cls, 0); break;
    case gitLake: db.ReplaceLake(Entry, name, p, 0, 0, 0, 0, 0, 0, 0, cls, 0); break;
    case gitRiver: db.ReplaceRiver(Entry, name, p, 0, 0, 0, 0, 0, 0, 0, cls, 0); break;
    case gitRoad: db.ReplaceRoad(Entry, name, p, 0, 0, 0, 0, 0, 0, 0, cls, 0); break;
    default: db.ReplaceRoute(Entry, name, p, 0, 0, 0, 0, 0, 0, 0, cls, 0); break;
  }
  return Entry;
}

// The items of a world data file (see tests/data/world.txt); their number.
int32_t Load(TGeoDB& db, const std::string& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file);
  std::string line;
  int32_t count = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f = Split(line);
    const int n = std::stoi(f.at(4));
    for (int i = 0; i < n && std::getline(in, line); ++i) {
      const std::vector<std::string> p = Split(line);
      f.push_back(p.at(0));
      f.push_back(p.at(1));
    }
    Put(db, 0, f, 0);
    ++count;
  }
  return count;
}

}  // namespace

int main() {
  TGeoDB db(nullptr);
  std::string line;
  while (std::getline(std::cin, line)) {
    try {
      const std::vector<std::string> f = Split(line);
      const std::string& c = f[0];
      long long r = 0;
      if (c == "open") {
        db.SetDBName(f.at(1));
      } else if (c == "close") {
        db.SetDBName("");
      } else if (c == "lazy") {
        db.SetLazyWrite(f.at(1) == "1");
      } else if (c == "gc") {
        db.GarbageCollection();
      } else if (c == "load") {
        r = Load(db, f.at(1));
      } else if (c == "add") {
        r = Put(db, 0, f, 1);
      } else if (c == "replace") {
        const int32_t e = db.SearchForItemID(std::stoi(f.at(1)));
        r = e > 0 ? Put(db, e, f, 2) : 0;
      } else if (c == "delete") {
        r = db.SearchForItemID(std::stoi(f.at(1)));
        db.DeleteData(static_cast<int32_t>(r));
      } else if (c == "searchid") {
        r = db.SearchForItemID(std::stoi(f.at(1)));
      } else if (c == "closest") {
        const int k = std::stoi(f.at(1));
        const double v = std::stod(f.at(2));
        r = k == 0   ? db.GetClosestItemIDIx(static_cast<int32_t>(v))
            : k == 1 ? db.GetClosestLatLowIx(v)
            : k == 2 ? db.GetClosestLatHighIx(v)
            : k == 3 ? db.GetClosestLongLowIx(v)
                     : db.GetClosestLongHighIx(v);
      } else {
        throw std::runtime_error("unknown command " + c);
      }
      std::cout << "ok " << r << std::endl;
    } catch (const std::exception& e) {
      std::cout << "error " << e.what() << std::endl;
    }
  }
  return 0;
}
