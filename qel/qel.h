// All of Qel as one header: the seven libraries' umbrella headers.  Link
// Qel::Qel (CMake) or `pkg-config --libs qel`.
// Threads: as each header says.
#pragma once

#include "qel/qelplatform.h"
#include "qel/qelcore.h"
#include "qel/qelnum.h"
#include "qel/qelplot.h"
#include "qel/qelwidget.h"
#include "qel/qelterra.h"
#include "qel/qelmolec.h"
