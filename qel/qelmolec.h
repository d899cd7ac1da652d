// Chemistry as one header.
// Includes every public header of the library qelmolec, so a program needs one
// include; a unit's own header (named in README.md) compiles faster.
// Threads: as each header says.
#pragma once

#include "qel/chem/Qel_cdata.h"
#include "qel/chem/Qel_cform.h"
#include "qel/chem/Qel_chemgrph.h"
#include "qel/chem/Qel_cstruct.h"
