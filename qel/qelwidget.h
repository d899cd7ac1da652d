// The indicator and data-entry controls as one header.
// Includes every public header of the library qelwidget, so a program needs one
// include; a unit's own header (named in README.md) compiles faster.
// Threads: as each header says.
#pragma once

#include "qel/controls/Qel_meter.h"
#include "qel/controls/Qel_numio.h"
#include "qel/controls/Qel_numlab.h"
#include "qel/controls/Qel_rasterlab.h"
#include "qel/controls/Qel_sevenseg.h"
