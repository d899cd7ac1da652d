// Geometry of a connection table.
#include <cmath>
#include <cstddef>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "qel/chem/Qel_cstruct.h"
#include "qel/analysis/Qel_math2.h"
#include "qel/core/Qel_univconst.h"
#include "qel/platform/Cpu.h"
#include "qel/platform/System.h"

namespace qel {

// Computes centre, extents and nearest atoms from the stored coordinates, and can turn the table
// onto its principal axes. The queries leave the table unchanged and return atom numbers counted
// from 1, while the entries are indexed from 0. RotateWithPCA alone overwrites coordinates. The
// centre is an unweighted mean, and an empty table gives the origin, which avoids a division by
// zero.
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
  // With fewer than two atoms there is no extent to measure, so a fixed box with its midpoint is
  // returned, and 0 as the bond length.
  if (n <= 1) {
    MinX = 1, MaxX = 10000, MinY = 1, MAxY = 7000, CentX = 5000, CentY = 3500;
    return 0;
  }
  // These start values also bound the result: MinX cannot exceed 10000, nor MaxX fall below 0.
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
      // A bond listed at both atoms enters len and slots twice, which leaves the mean length
      // unchanged. Only x and y count.
      len += std::hypot(double(o->Coords[0]) - x, double(o->Coords[1]) - y);
      ++slots;
    }
  }
  CentX = double(sx) / n;
  CentY = double(sy) / n;
  return slots ? len / slots : 0;
}

int32_t TCTab::FindAtomInBox(double x, double y, double z, double XRange, double YRange, double ZRange) const {
  // Scanning downwards makes the highest-numbered atom win when several lie in the box. The ranges
  // are half-widths, limits included.
  for (int a = FNumValidAtoms; a >= 1; --a) {
    const auto& c = FAtomEntries[a - 1].Coords;
    if (std::abs(c[0] - x) <= XRange && std::abs(c[1] - y) <= YRange && std::abs(c[2] - z) <= ZRange) return a;
  }
  return -1;
}

void TCTab::FindClosestAtom(double x, double y, double z, int32_t& ClosestAtom, double& Dist) const {
  Dist = static_cast<double>(uc_MaxDouble);
  ClosestAtom = 0;
  // The smallest square first, without a branch per atom; then the first
  // atom whose distance rounds to its root (squares a rounding apart can
  // share a root, and the lower number wins).
  const int n = FNumValidAtoms;
  double q[kMaxCTabAtoms];
  constexpr double inf = std::numeric_limits<double>::infinity();
  // One minimum for even and one for odd indices, matching the two SSE2 lanes.
  double m0 = inf, m1 = inf;
  int a = 0;
#if defined(__SSE2__)
  // Two atoms at a time; each lane computes exactly what the plain path does.
  static_assert(offsetof(CTElem, AtDispAtb) == offsetof(CTElem, Coords) + 12, "Coords and AtDispAtb fill 16 bytes");
  if (UseCpuFeature(TCpuFeature::SSE2)) {
    const __m128d px = _mm_set1_pd(x), py = _mm_set1_pd(y), pz = _mm_set1_pd(z);
    __m128d mins = _mm_set1_pd(inf);
    for (; a + 1 < n; a += 2) {
      const __m128 c0 = _mm_loadu_ps(FAtomEntries[a].Coords.data());  // x y z and the display word
      const __m128 c1 = _mm_loadu_ps(FAtomEntries[a + 1].Coords.data());
      const __m128 xy = _mm_unpacklo_ps(c0, c1), zw = _mm_unpackhi_ps(c0, c1);  // x0 x1 y0 y1, z0 z1 ..
      const __m128d dx = _mm_sub_pd(_mm_cvtps_pd(xy), px);
      const __m128d dy = _mm_sub_pd(_mm_cvtps_pd(_mm_movehl_ps(xy, xy)), py);
      const __m128d dz = _mm_sub_pd(_mm_cvtps_pd(zw), pz);
      const __m128d sq = _mm_add_pd(_mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy)), _mm_mul_pd(dz, dz));
      _mm_storeu_pd(q + a, sq);
      mins = _mm_min_pd(sq, mins);  // takes the second operand for NaN, as the plain path keeps its minimum
    }
    m0 = _mm_cvtsd_f64(mins);
    m1 = _mm_cvtsd_f64(_mm_unpackhi_pd(mins, mins));
  }
#endif
  auto square = [&](int k) {
    const auto& c = FAtomEntries[k].Coords;
    const double dx = c[0] - x, dy = c[1] - y, dz = c[2] - z;
    return dx * dx + dy * dy + dz * dz;
  };
  // Does all pairs when the SSE2 loop did not run, and none after it, since at most one atom is
  // then left.
  for (; a + 1 < n; a += 2) {
    q[a] = square(a);
    q[a + 1] = square(a + 1);
    m0 = q[a] < m0 ? q[a] : m0;
    m1 = q[a + 1] < m1 ? q[a + 1] : m1;
  }
  if (a < n) {
    q[a] = square(a);
    m0 = q[a] < m0 ? q[a] : m0;
  }
  const double m = std::min(m0, m1), d = std::sqrt(m);
  // With no atoms m is still infinite, so the results stay at atom 0 and the largest distance.
  if (!(d < Dist)) return;
  // The tolerance limits the extra square roots to near ties. Squares 9, 4, 4 give m = 4 and d =
  // 2, so atom 2 is reported.
  for (int k = 0; k < n; ++k)
    if (q[k] == m || (q[k] > m && q[k] - m <= m * 0x1p-50 && std::sqrt(q[k]) == d)) {
      ClosestAtom = k + 1;
      Dist = d;
      return;
    }
}

void TCTab::RotateWithPCA() {
  const int n = FNumValidAtoms;
  if (n < 2) return;
  TMatrix m(nullptr);
  m.Resize(3, n);
  for (int a = 0; a < n; ++a) {
    m.SetElem(1, a + 1, FAtomEntries[a].Coords[0]);
    m.SetElem(2, a + 1, FAtomEntries[a].Coords[1]);
  }
  if (!CalcPrincComp(&m, 1, 3, 1, n, 1)) return;
  double axis[3][3];
  // The axes are copied before any atom is changed, so all atoms are turned by the same values.
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) axis[i][k] = GetEigenResult(i + 1, k + 1);
  for (int a = 0; a < n; ++a) {
    auto& c = FAtomEntries[a].Coords;
    // x and y are saved first because the loop overwrites c[0] before the other components are
    // computed. The old z does not enter. Results are rounded to whole units: with a first axis of
    // (0.6, 0.8), the point (10, 6) gets x = 10.8, stored as 11.
    const double x = c[0], y = c[1];
    for (int i = 0; i < 3; ++i) c[i] = static_cast<float>(Round<int32_t>(x * axis[i][0] + y * axis[i][1]));
  }
}

}  // namespace qel
