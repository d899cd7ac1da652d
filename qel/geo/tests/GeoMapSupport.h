// What the map control's tests share: a control with a blank map image of a
// given size, and the rows of tests/data/geomap_reference.txt.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "qel/geo/Qel_geomap.h"
#include "qel/geo/tests/BmpHeader.h"
#include "qel/geo/tests/ReferenceData.h"
#include "qel/platform/Graphics.h"

namespace qel {
// Points in test messages as (x, y).
inline void PrintTo(const TPoint& P, std::ostream* Os) { *Os << "(" << P.X << ", " << P.Y << ")"; }
}  // namespace qel

namespace geotest {

inline std::unique_ptr<qel::TGeoMap> MapOfSize(int32_t W, int32_t H, qel::TCalibModel Model = qel::cmUndefined) {
  auto map = std::make_unique<qel::TGeoMap>(nullptr);
  map->SetName("GeoMap1");
  if (W > 0 && H > 0) map->SetMapBitMap(qel::TBitmap(W, H));
  map->SetCalibModel(Model);
  return map;
}

// A point as a value (a braced TPoint cannot stand inside a test macro).
inline qel::TPoint Pt(int32_t X, int32_t Y) { return {X, Y}; }

struct TRefRow {
  int kind = 0;
  double px = 0, py = 0;
  std::array<double, 4> v{};
};

// The rows of one case of geomap_reference.txt (or another table of that form).
inline std::vector<TRefRow> RefRows(const std::string& Case, const std::string& File = "geomap_reference.txt") {
  std::ifstream f = OpenData(File);
  std::vector<TRefRow> rows;
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string name;
    in >> name;
    if (name != Case) continue;
    TRefRow r;
    in >> r.kind >> r.px >> r.py;
    for (double& x : r.v)
      if (!(in >> x)) break;
    rows.push_back(r);
  }
  EXPECT_FALSE(rows.empty()) << Case;
  return rows;
}

}  // namespace geotest
