// The number scanners' general path (internal to qelcore): tests compare the
// fast path of ScanFPNum with it.
#pragma once

#include <cstdint>
#include <string_view>

namespace qel::detail {

// ScanFPNum run through the character machine alone, without the shortcut for
// plain fixed-point texts.
double ScanFPNumByMachine(std::string_view S, bool AllowExp, int32_t DecPMode, int32_t& Pos);

}  // namespace qel::detail
