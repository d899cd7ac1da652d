// Generated element tables (Qel_cdata_tables.cpp, made by tools/gen_chem_tables.py),
// indexed by the atomic number; entry 0 is empty.
#pragma once

#include <cstdint>

namespace qel::chemdata {

extern const char* const ElementNames[104];
extern const double ExactMasses[104];
extern const double AverageWeights[104];
extern const char* const ShortConfigs[104];
extern const uint8_t OuterElectrons[104];
extern const double EDXLines[89][3];  // Z = 4..92

}  // namespace qel::chemdata
