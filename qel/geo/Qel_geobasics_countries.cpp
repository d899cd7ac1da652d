/*
 * Defines the shared country table.
 */
#include "qel/geo/Qel_geobasics.h"

namespace qel {
// The header's extern declaration gives this const external linkage.
const std::array<TCountryData, CountryCount> CountryData = {};
}  // namespace qel
