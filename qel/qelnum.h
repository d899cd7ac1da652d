// The numerical core and data analysis as one header.
// Includes every public header of the library qelnum, so a program needs one
// include; a unit's own header (named in README.md) compiles faster.
// Threads: as each header says.
#pragma once

#include "qel/numerics/Qel_complex.h"
#include "qel/numerics/Qel_math1.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/Qel_openarrays.h"
#include "qel/numerics/Qel_vector.h"
#include "qel/analysis/Qel_datatable.h"
#include "qel/analysis/Qel_fourier.h"
#include "qel/analysis/Qel_kohonen.h"
#include "qel/analysis/Qel_math2.h"
#include "qel/analysis/Qel_membl.h"
#include "qel/analysis/Qel_sline.h"
#include "qel/analysis/Qel_statis.h"
#include "qel/analysis/Qel_wavelet.h"
