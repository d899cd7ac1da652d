// Numbers in the text forms of the matrix classes (internal to qelnum): the
// XML element and the plain text files.
#pragma once

#include <string>
#include <string_view>

namespace qel::detail {

// 17 significant digits, which read back to the same double (also through
// ScanFPNum up to its clamp limit); NAN, INF and -INF for the others.
std::string ValueText(double x);
// A whole token as ValueText writes it (any plain decimal number, correctly
// rounded, and the three words); false for anything else.
bool ReadValue(std::string_view Token, double& x);

}  // namespace qel::detail
