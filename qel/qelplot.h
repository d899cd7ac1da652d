// Charting as one header.
// Includes every public header of the library qelplot, so a program needs one
// include; a unit's own header (named in README.md) compiles faster.
// Threads: as each header says.
#pragma once

#include "qel/charts/Qel_boxplot.h"
#include "qel/charts/Qel_colorscale.h"
#include "qel/charts/Qel_gauge.h"
#include "qel/charts/Qel_plot3d.h"
#include "qel/charts/Qel_rchart.h"
#include "qel/charts/Qel_rot3d.h"
#include "qel/charts/Qel_scale.h"
#include "qel/charts/Qel_view3d.h"
