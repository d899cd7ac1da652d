// Reference tables that scripts in tests/data wrote once: one header line,
// then rows of numbers.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace geotest {

// tests/data/<name>, positioned after its header line.
inline std::ifstream OpenData(const std::string& name) {
  std::ifstream f(std::string(QEL_TEST_DATA_DIR) + "/" + name);
  EXPECT_TRUE(f.good()) << name;
  std::string header;
  std::getline(f, header);
  return f;
}

}  // namespace geotest
