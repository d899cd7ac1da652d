// Geographic mapping as one header.
// Includes every public header of the library qelterra, so a program needs one
// include; a unit's own header (named in README.md) compiles faster.
// Threads: as each header says.
#pragma once

#include "qel/geo/Qel_geoatlas.h"
#include "qel/geo/Qel_geobasics.h"
#include "qel/geo/Qel_geodb.h"
#include "qel/geo/Qel_geomap.h"
