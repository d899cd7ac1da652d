// Numbers in the text forms of the matrix classes (internal to qelnum): the
// XML element and the plain text files.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace qel {
class TStream;
class TTextFile;
}  // namespace qel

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


// The input of an XML reader: lines until the element's start line, then the
// tags, numbered by their place in the reader's list of names, with whether
// the input held the element whole (the Complete of the tag reader).
struct TXmlInput {
  std::function<bool(std::string&)> NextLine;  // false at the end
  std::function<int32_t(std::string&, std::string&, bool&)> NextTag;
  int64_t Bytes;  // what the input holds at most
};
TXmlInput XmlInputOf(TStream& S, std::span<const std::string_view> TagNames);
TXmlInput XmlInputOf(TTextFile& F, std::span<const std::string_view> TagNames);
// Whether the first id="..." of LowerLine (a lower-case start line) from From
// on is LowerID once decoded and stripped of outer blanks.
bool XmlIdIs(std::string_view LowerLine, size_t From, std::string_view LowerID);

}  // namespace qel::detail
