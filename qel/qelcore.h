// The foundation as one header.
// Includes every public header of the library qelcore, so a program needs one
// include; a unit's own header (named in README.md) compiles faster.
// Threads: as each header says.
#pragma once

#include "qel/core/Qel_chartmarks.h"
#include "qel/core/Qel_cpuid.h"
#include "qel/core/Qel_dstruct.h"
#include "qel/core/Qel_filesys.h"
#include "qel/core/Qel_htmlsupport.h"
#include "qel/core/Qel_qelbase.h"
#include "qel/core/Qel_qelcolors.h"
#include "qel/core/Qel_streams.h"
#include "qel/core/Qel_stringl.h"
#include "qel/core/Qel_univconst.h"
