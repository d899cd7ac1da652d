// What the drag and dock tests write into their logs of events.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qel/platform/Controls.h"

namespace eventlog {

using Lines = std::vector<std::string>;

inline std::string Joined(const Lines& L) {
  std::string s;
  for (const std::string& l : L) s += l + "; ";
  return s;
}

inline std::string XY(int32_t X, int32_t Y) { return std::to_string(X) + "," + std::to_string(Y); }

inline const char* StateName(qel::TDragState S) {
  return S == qel::dsDragEnter ? "enter" : S == qel::dsDragLeave ? "leave" : "move";
}

}  // namespace eventlog
