// The world data set of the geographic database's tests, read and drawn
// onto a map image: shared by the map examples.
#pragma once

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "qel/platform/Graphics.h"

namespace {

using namespace qel;

struct TItem {
  std::string Kind, Name;
  int Class = 0;
  std::vector<TPointDouble> Points;  // X longitude, Y latitude
};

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

// The world data set: kind, name, closed, class and point count on one line,
// then a line per point (latitude, longitude).
std::vector<TItem> ReadWorld(const std::string& file) {
  std::ifstream in(file);
  std::vector<TItem> items;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = Fields(line);
    TItem it;
    it.Kind = f.at(0);
    it.Name = f.at(1);
    it.Class = std::stoi(f.at(3));
    const int n = std::stoi(f.at(4));
    for (int k = 0; k < n && std::getline(in, line); ++k) {
      const std::vector<std::string> xy = Fields(line);
      it.Points.push_back({std::stod(xy.at(1)), std::stod(xy.at(0))});
    }
    items.push_back(std::move(it));
  }
  return items;
}

constexpr TColor Sea = 0xF4E8D8, Land = 0xD8EEE0, Coast = 0x506050, Water = 0xC87840;

// Longitudes made continuous across the date line (a point never jumps by
// more than 180 degrees from the one before).
std::vector<TPointDouble> Unwrapped(const std::vector<TPointDouble>& pts) {
  std::vector<TPointDouble> u(pts);
  for (size_t k = 1; k < u.size(); ++k) u[k].X -= 360 * std::round((u[k].X - u[k - 1].X) / 360);
  return u;
}

// Draws the data set on the empty map's canvas.  Outlines that cross the date line are drawn once more
// shifted by a turn; a coast that goes round the globe (Antarctica) is
// closed along the pole.
void DrawWorld(const std::vector<TItem>& items, TCanvas& c, double latLo, double longLo, double latHi,
               double longHi, int32_t w, int32_t h) {
  const auto px = [&](const TPointDouble& p, double shift) {
    return TPoint{static_cast<int32_t>(std::lround((p.X + shift - longLo) / (longHi - longLo) * w)),
                  static_cast<int32_t>(std::lround(h - (p.Y - latLo) / (latHi - latLo) * h))};
  };
  c.Brush().SetColor(Sea);
  c.Brush().SetStyle(bsSolid);
  c.FillRect(TRect(0, 0, w, h));
  c.Pen().SetStyle(psSolid);
  const auto outline = [&](const TItem& it, bool fill, TColor color) {
    std::vector<TPointDouble> u = Unwrapped(it.Points);
    const bool round = std::fabs(u.back().X - u.front().X) > 180;
    if (round && fill) {
      // closed a full turn from its start, then along the pole
      const double pole = u.front().Y < 0 ? -90 : 90, turn = u.back().X > u.front().X ? 360 : -360;
      u.push_back({u.front().X + turn, u.front().Y});
      u.push_back({u.front().X + turn, pole});
      u.push_back({u.front().X, pole});
    }
    c.Pen().SetColor(color);
    c.Brush().SetColor(color);
    for (double shift : {-360.0, 0.0, 360.0}) {
      std::vector<TPoint> pts;
      for (const TPointDouble& p : u) pts.push_back(px(p, shift));
      if (fill) {
        c.Polygon(pts);
      } else {
        if (!round) pts.push_back(pts.front());
        c.Polyline(pts);
      }
    }
  };
  // land, then lakes on it; the outlines after the fills
  for (const TItem& it : items)
    if (it.Kind == "Border") outline(it, true, Land);
  for (const TItem& it : items)
    if (it.Kind == "Lake") outline(it, true, Sea);
  for (const TItem& it : items)
    if (it.Kind == "Border" || it.Kind == "Lake") outline(it, false, it.Kind == "Lake" ? Water : Coast);
  c.Pen().SetColor(Water);
  for (const TItem& it : items) {
    if (it.Kind != "River" || it.Class != 1) continue;  // the major rivers
    const std::vector<TPointDouble> u = Unwrapped(it.Points);
    for (double shift : {-360.0, 0.0, 360.0}) {
      std::vector<TPoint> pts;
      for (const TPointDouble& p : u) pts.push_back(px(p, shift));
      c.Polyline(pts);
    }
  }
}

}  // namespace
