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
// A data id of an XML form with its control characters turned into blanks.
inline std::string BlankedID(std::string_view DataID) {
  std::string id(DataID);
  for (char& c : id)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  return id;
}

}  // namespace qel::detail
