// Helpers shared by the data-structure files of qelcore (internal).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "qel/core/Qel_streams.h"
#include "qel/platform/SysUtils.h"

namespace qel::detail {

// The most text pools a string table may use: a pool number must fit the 16 high
// bits of a cell reference (65535).  Tests lower it to reach the limit without
// 2 GiB of text.
extern int32_t MaxStringPools;

// The string table's comparison of texts: byte order with A-Z folded to a-z
// from byte From on, a proper prefix first; -1, 0 or 1.
int CompareFolded(std::string_view a, std::string_view b, size_t From = 0);
inline unsigned char FoldedByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}
// One pass of the comb sort over items whose high halves are the ranks (any
// 32-bit values, compared without sign): every pair (i, i + Gap) from the
// front whose earlier rank is higher is exchanged, as one pair at a time
// would.  True when one was.
bool CombSortPass(std::span<uint64_t> Items, int32_t Gap);

// The input block of the Base64 and ASCII85 decoders, in characters (64 KiB;
// at least 1).  Tests lower it to put block ends inside short texts.
extern size_t DecodeBlockChars;

// Whether the attributes of a root element carry the library's signature and the
// requested id (blanks around it and case do not count).
inline bool XmlRootMatches(std::string_view Attribs, std::string_view DataID) {
  return LowerCase(ScanForXMLAttrib(Attribs, "sig")) == "qelvantor" &&
         SameText(Trim(ScanForXMLAttrib(Attribs, "id")), Trim(DataID));
}

}  // namespace qel::detail
