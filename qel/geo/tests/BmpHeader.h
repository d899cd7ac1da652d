// The bytes of a BMP file header that declares a size and holds no pixels,
// for the map's tests and its fuzz target (no test framework here).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace geotest {

// A BMP file and info header declaring W x H at 24 bits, and no pixels.
inline std::string BmpHeaderOnly(int32_t W, int32_t H) {
  std::string b(54, '\0');
  const auto put = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<char>(v >> (8 * k));
  };
  b[0] = 'B';
  b[1] = 'M';
  put(2, 54);
  put(10, 54);
  put(14, 40);
  put(18, static_cast<uint32_t>(W));
  put(22, static_cast<uint32_t>(H));
  b[26] = 1;
  b[28] = 24;
  return b;
}

}  // namespace geotest
