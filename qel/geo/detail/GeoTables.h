// Internals of the geodesy unit shared with its tests: the datum table and the
// footpoint latitude.
#pragma once

#include <array>
#include <string_view>

#include "qel/geo/Qel_geobasics.h"

namespace qel::detail {

// One row of the datum table: the shift of a position of this datum onto WGS 84
// (position-vector convention).  Rows whose parameters no source gives are
// flagged Known = false and carry zeros.
struct TGeoDatum {
  std::string_view name;    // upper case, at most 33 characters
  std::string_view region;  // at most 35 characters
  TGeoEllipsoid ellipsoid;
  double dX, dY, dZ;        // metres
  double scale;             // parts per million
  double Rx, Ry, Rz;        // arc seconds
  bool Known;
};

// Row n of the table is GeoDatumData[n - 1].
extern const std::array<TGeoDatum, GeoDatumCount> GeoDatumData;

// Latitude (radians) whose meridian arc is y metres: the inverse series of
// ArcLengthOfMeridian.
double FootpointLatitude(double y, TGeoEllipsoid Ellipsoid);

}  // namespace qel::detail
