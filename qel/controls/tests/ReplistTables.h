// Report lists of hostile texts for the file tests: quotes, tabs, line
// breaks, markup characters, outer blanks, UTF-8, 255-byte cells, and (for
// the XML form) control characters and bytes that are no UTF-8.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "qel/controls/Qel_replist.h"
#include "qel/platform/SysUtils.h"

namespace replist_test {

inline std::string HostileText(std::mt19937& Rng, bool AnyBytes) {
  static const std::vector<std::string> pieces{
      "a", "Z", " ", "\"", "'", "\t", "\n", "\r", "\r\n", "<", ">", "&", "&amp;", "<b>", ",", ";", ":", "|",
      "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "]]>", "</cell>", "</replist>", "x\"y", "  ", "0", "-1.5"};
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(Rng); };
  const int kind = pick(0, 9);
  if (kind == 0) return {};
  if (kind == 1) {
    // A full cell: 255 bytes of UTF-8 (the last character may not fit).
    std::string s;
    while (s.size() < 260) s += pieces[static_cast<size_t>(pick(0, static_cast<int>(pieces.size()) - 1))];
    return s.substr(0, static_cast<size_t>(qel::Utf8Head(s, 255).size()));
  }
  std::string s;
  const int n = pick(1, 8);
  for (int i = 0; i < n; ++i) {
    if (AnyBytes && pick(0, 9) == 0) {
      s += static_cast<char>(pick(1, 255));
      continue;
    }
    s += pieces[static_cast<size_t>(pick(0, static_cast<int>(pieces.size()) - 1))];
  }
  return s;
}

// A list of Cols columns (column 0 filled too), names and formats as hostile
// as the cells; one check column when there are three or more.
inline void FillHostile(qel::TRLData& D, int32_t Cols, int32_t Rows, std::mt19937& Rng, bool AnyBytes) {
  D.SetNrCols(Cols);
  D.SetNrRows(Rows);
  for (int32_t c = 1; c <= Cols; ++c) {
    D.SetHeader(c, HostileText(Rng, AnyBytes));
    if (c % 2) D.SetColumnFormat(c, "[s][80]" + HostileText(Rng, AnyBytes));
  }
  if (Cols >= 3) D.SetColCheckMode(3, std::uniform_int_distribution<int>(0, 1)(Rng) ? qel::cmBox : qel::cmRadio);
  for (int32_t r = 1; r <= Rows; ++r) {
    for (int32_t c = 0; c <= Cols; ++c) D.SetElem(c, r, HostileText(Rng, AnyBytes));
    if (Cols >= 3 && std::uniform_int_distribution<int>(0, 2)(Rng) == 0) D.SetElemChecked(3, r, true);
  }
  D.SetComment(HostileText(Rng, AnyBytes));
  D.SetCommonHeader(HostileText(Rng, AnyBytes));
}

}  // namespace replist_test
