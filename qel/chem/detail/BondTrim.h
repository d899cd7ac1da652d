// Bond geometry of the structure drawing, shared with the tests.
#pragma once

#include <cstdint>
#include <span>

namespace qel::chemdetail {

// Shortens the bond A-B (pixels) to the borders of a box around each end:
// half-width wA, half-height hA at A, wB and hB at B.  A vertical or
// horizontal bond moves each end by its box's half-height or half-width;
// otherwise end A leaves its box through the top or bottom when
// |dx| hA < |dy| wA, else through a side, the other coordinate following the
// bond (rounded half to even), and end B does the same against the moved end
// A.  Equal ends stay.  False when the shortened bond is empty, points
// backwards or reaches beyond an atom (the boxes overlap along the bond):
// nothing is to be drawn.
bool TrimBond(int64_t& ax, int64_t& ay, int64_t& bx, int64_t& by, int64_t wA, int64_t hA, int64_t wB, int64_t hB);

// Along one axis of a box from Lo to Hi (the first and last pixel): the
// largest scale S, at most SMax, for which some offset O puts every point
// O + S V[a] at least ExtLo[a] above Lo and at least ExtHi[a] below Hi
// (spans of equal length).  False when no scale from 0 to SMax does it; S
// is then unchanged.
bool AxisScale(std::span<const double> V, std::span<const double> ExtLo, std::span<const double> ExtHi, double Lo,
               double Hi, double SMax, double& S);
// For a given scale: the offsets that do it, [OLo, OHi]; empty when OLo > OHi.
void AxisOffsets(std::span<const double> V, std::span<const double> ExtLo, std::span<const double> ExtHi, double Lo,
                 double Hi, double S, double& OLo, double& OHi);

}  // namespace qel::chemdetail
