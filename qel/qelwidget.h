// The controls (indicators, data entry, lists, table editor, calendar, colour,
// folder and slide controls) as one header.
// Includes every public header of the library qelwidget, so a program needs one
// include; a unit's own header (named in README.md) compiles faster.
// Threads: as each header says.
#pragma once

#include "qel/controls/Qel_colbut.h"
#include "qel/controls/Qel_colsel.h"
#include "qel/controls/Qel_foldertree.h"
#include "qel/controls/Qel_gradfl.h"
#include "qel/controls/Qel_marksel.h"
#include "qel/controls/Qel_meter.h"
#include "qel/controls/Qel_minical.h"
#include "qel/controls/Qel_ntabed.h"
#include "qel/controls/Qel_numio.h"
#include "qel/controls/Qel_numlab.h"
#include "qel/controls/Qel_onoffbut.h"
#include "qel/controls/Qel_progbar.h"
#include "qel/controls/Qel_rasterlab.h"
#include "qel/controls/Qel_replist.h"
#include "qel/controls/Qel_repsbut.h"
#include "qel/controls/Qel_rotlab.h"
#include "qel/controls/Qel_sevenseg.h"
#include "qel/controls/Qel_thumbnails.h"
