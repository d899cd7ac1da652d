// Reference values that scripts in tests/data wrote once: each line of such a
// file is a key followed by its numbers; lines starting with '#' are comments.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace qel::test {

using Values = std::vector<double>;

// Every key of tests/data/<File> (the folder QEL_TEST_DATA_DIR names, from
// the environment or the build) with its numbers.  Each file is read once.
inline const std::map<std::string, Values>& ReferenceFile(const std::string& File) {
  static std::map<std::string, std::map<std::string, Values>> files;
  auto [entry, fresh] = files.try_emplace(File);
  std::map<std::string, Values>& table = entry->second;
  if (fresh) {
    const char* dir = std::getenv("QEL_TEST_DATA_DIR");
    std::ifstream in(std::string(dir ? dir : QEL_TEST_DATA_DIR) + "/" + File);
    EXPECT_TRUE(in.good()) << File;
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream s(line);
      std::string key;
      s >> key;
      double v;
      while (s >> v) table[key].push_back(v);
    }
  }
  return table;
}

// The numbers of Key in tests/data/<File>; an empty list and a failure when
// the key is missing.
inline const Values& ReferenceValues(const std::string& File, const std::string& Key) {
  const std::map<std::string, Values>& table = ReferenceFile(File);
  static const Values none;
  const auto it = table.find(Key);
  EXPECT_NE(it, table.end()) << File << ": " << Key;
  return it == table.end() ? none : it->second;
}

}  // namespace qel::test
