// Geometry of a connection table.
#include <cmath>
#include <utility>

#include "qel/chem/Qel_cstruct.h"
#include "qel/chem/detail/SymEigen3.h"
#include "qel/core/Qel_univconst.h"
#include "qel/platform/System.h"

namespace qel {

void TCTab::CalcMolCenter(double& spx, double& spy, double& spz) const {
  spx = spy = spz = 0;
  const int n = FNumValidAtoms;
  if (n == 0) return;
  for (int a = 0; a < n; ++a) {
    spx += FAtomEntries[a].Coords[0];
    spy += FAtomEntries[a].Coords[1];
    spz += FAtomEntries[a].Coords[2];
  }
  spx /= n;
  spy /= n;
  spz /= n;
}

double TCTab::CalcMolExtents(double& MinX, double& MinY, double& MaxX, double& MAxY, double& CentX,
                             double& CentY) const {
  const int n = FNumValidAtoms;
  if (n <= 1) {
    MinX = 1, MaxX = 10000, MinY = 1, MAxY = 7000, CentX = 5000, CentY = 3500;
    return 0;
  }
  MinX = 10000, MinY = 7000, MaxX = 0, MAxY = 0;
  float sx = 0, sy = 0;
  double len = 0;
  int slots = 0;
  for (int a = 0; a < n; ++a) {
    const CTElem& e = FAtomEntries[a];
    const double x = e.Coords[0], y = e.Coords[1];
    if (x < MinX) MinX = x;
    if (x > MaxX) MaxX = x;
    if (y < MinY) MinY = y;
    if (y > MAxY) MAxY = y;
    sx += e.Coords[0];
    sy += e.Coords[1];
    for (int k = 0; k < kMaxAtomBonds && e.ConnTo[k] != 0; ++k) {
      const CTElem* o = Entry(e.ConnTo[k]);
      if (!o) continue;
      len += std::hypot(double(o->Coords[0]) - x, double(o->Coords[1]) - y);
      ++slots;
    }
  }
  CentX = double(sx) / n;
  CentY = double(sy) / n;
  return slots ? len / slots : 0;
}

int32_t TCTab::FindAtomInBox(double x, double y, double z, double XRange, double YRange, double ZRange) const {
  for (int a = FNumValidAtoms; a >= 1; --a) {
    const auto& c = FAtomEntries[a - 1].Coords;
    if (std::abs(c[0] - x) <= XRange && std::abs(c[1] - y) <= YRange && std::abs(c[2] - z) <= ZRange) return a;
  }
  return -1;
}

void TCTab::FindClosestAtom(double x, double y, double z, int32_t& ClosestAtom, double& Dist) const {
  Dist = static_cast<double>(uc_MaxDouble);
  ClosestAtom = 0;
  for (int a = 1; a <= FNumValidAtoms; ++a) {
    const auto& c = FAtomEntries[a - 1].Coords;
    const double d = std::sqrt((c[0] - x) * (c[0] - x) + (c[1] - y) * (c[1] - y) + (c[2] - z) * (c[2] - z));
    if (d < Dist) {
      Dist = d;
      ClosestAtom = a;
    }
  }
}

void TCTab::RotateWithPCA() {
  const int n = FNumValidAtoms;
  if (n < 2) return;
  double mx = 0, my = 0;
  for (int a = 0; a < n; ++a) {
    mx += FAtomEntries[a].Coords[0];
    my += FAtomEntries[a].Coords[1];
  }
  mx /= n;
  my /= n;
  std::array<std::array<double, 3>, 3> cov{};
  for (int a = 0; a < n; ++a) {
    const double dx = FAtomEntries[a].Coords[0] - mx, dy = FAtomEntries[a].Coords[1] - my;
    cov[0][0] += dx * dx;
    cov[0][1] += dx * dy;
    cov[1][1] += dy * dy;
  }
  for (auto& row : cov)
    for (double& v : row) v /= n - 1;
  cov[1][0] = cov[0][1];
  std::array<double, 3> val;
  std::array<std::array<double, 3>, 3> vec;
  detail::SymEigen3(cov, val, vec);
  // z has no spread; when the x-y spread is flat in one direction too, its
  // eigenvalue may round below 0, so the z axis is put last explicitly.
  for (int i = 0; i < 2; ++i)
    if (std::abs(vec[i][2]) > 0.5) {
      std::swap(vec[i], vec[2]);
      std::swap(val[i], val[2]);
      if (i == 0) std::swap(vec[0], vec[1]), std::swap(val[0], val[1]);
    }
  for (int a = 0; a < n; ++a) {
    auto& c = FAtomEntries[a].Coords;
    const double x = c[0], y = c[1];
    for (int i = 0; i < 3; ++i) c[i] = static_cast<float>(Round<int32_t>(x * vec[i][0] + y * vec[i][1]));
  }
}

}  // namespace qel
