// Linked into every test binary: unit tests run on the headless host even
// when a display is there (the desktop tests choose theirs with SelectHost).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

#ifdef QEL_TEST_ENVIRONMENT_LIST
// Of the variables the build gives every test of this program (NAME=VALUE,
// separated by '|'), those the process did not get as given; read before
// anything here sets one.  Empty when the program was not run as a test
// (no QEL_TEST_ENVIRONMENT): run by hand, it makes do with its fallbacks.
const std::string Lost = [] {
  if (!std::getenv("QEL_TEST_ENVIRONMENT")) return std::string();
  std::string lost;
  const std::string_view list = QEL_TEST_ENVIRONMENT_LIST;
  for (size_t from = 0; from <= list.size();) {
    const size_t to = std::min(list.find('|', from), list.size());
    const std::string entry(list.substr(from, to - from));
    const size_t eq = entry.find('=');
    const char* got = std::getenv(entry.substr(0, eq).c_str());
    if (!got || entry.substr(eq + 1) != got) lost += entry + (got ? " (got " + std::string(got) + ") " : " ");
    from = to + 1;
  }
  return lost;
}();
#endif

const int kHeadless = setenv("QEL_HOST", "headless", 1);

}  // namespace

#ifdef QEL_TEST_ENVIRONMENT_LIST
// Each variable the build meant to give the program's tests reached this one
// (named after the program: CTest finds a test's properties by its name).
TEST(TestEnvironment, QEL_TEST_PROGRAM) {
  if (!std::getenv("QEL_TEST_ENVIRONMENT")) GTEST_SKIP() << "not run as a test of the build";
  EXPECT_EQ(Lost, "");
}
#endif
