// Fingerprints recorded once in the test data: a 64-bit FNV-1a hash that
// folds many values into one line, and the comparison of a test's lines with
// its file (QEL_WRITE_GOLDEN=1 in the environment writes the file anew first).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace qel::test {

struct TFnv {
  uint64_t H = 1469598103934665603ull;
  // The low Bytes bytes of v, the lowest first.
  void Add(uint64_t v, int Bytes = 8) {
    for (int i = 0; i < Bytes; ++i) {
      H ^= (v >> (8 * i)) & 0xFF;
      H *= 1099511628211ull;
    }
  }
};

// Lines equal, one by one, the lines of tests/data/<File>.
inline void ExpectAsRecorded(const std::string& File, const std::vector<std::string>& Lines) {
  const std::string path = std::string(QEL_TEST_DATA_DIR) + "/" + File;
  if (std::getenv("QEL_WRITE_GOLDEN")) {
    std::ofstream out(path);
    for (const std::string& l : Lines) out << l << "\n";
  }
  std::ifstream in(path);
  std::vector<std::string> recorded;
  for (std::string l; std::getline(in, l);) recorded.push_back(l);
  ASSERT_EQ(recorded.size(), Lines.size()) << path;
  for (size_t k = 0; k < Lines.size(); ++k) EXPECT_EQ(Lines[k], recorded[k]);
}

}  // namespace qel::test
