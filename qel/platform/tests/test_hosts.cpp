// Choosing the host: the environment and SelectHost, and the failures that
// leave the headless host in place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "qel/platform/Forms.h"
#include "qel/platform/detail/Desktop.h"
#include "qel/platform/tests/AppGuard.h"

using namespace qel;

namespace {

// Sets (or, with nullptr, removes) an environment variable for one test.
class TEnv {
 public:
  TEnv(const char* Name, const char* Value) : FName(Name) {
    // The old value is copied into FOld before setenv runs, because the pointer from getenv may
    // not survive a change to the environment.
    const char* old = getenv(Name);
    FHad = old != nullptr;
    if (old) FOld = old;
    if (Value)
      setenv(Name, Value, 1);
    else
      unsetenv(Name);
  }
  // Guards in one scope are undone in reverse order, so two for the same variable would nest. FHad
  // keeps a variable that was unset apart from one that was set to an empty text.
  ~TEnv() {
    if (FHad)
      setenv(FName.c_str(), FOld.c_str(), 1);
    else
      unsetenv(FName.c_str());
  }

 private:
  std::string FName, FOld;
  bool FHad = false;
};

std::string HostError(const std::function<void()>& F) {
  try {
    // Only EHostError turns into a text; another exception passes through and fails the test.
    F();
  } catch (const EHostError& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace

TEST(Hosts, QelHostHeadlessKeepsFormsOffADisplay) {
  TAppGuard app;
  TEnv display("DISPLAY", ":0");
  TEnv host("QEL_HOST", "headless");
  SelectHost(hkAuto);
  EXPECT_FALSE(DesktopHost());
  TForm f(nullptr);
  f.Show();
  Application().ProcessMessages();
  EXPECT_EQ(detail::HostWindowOf(f), 0u);
  EXPECT_EQ(Screen().Width(), 1920);
  EXPECT_EQ(Screen().Height(), 1080);
}

TEST(Hosts, FailuresSayWhyAndLeaveTheHeadlessHost) {
  TAppGuard app;
  {
    TEnv display("DISPLAY", nullptr);
    EXPECT_EQ(HostError([] { SelectHost(hkDesktop); }),
              "The desktop cannot be used: no display (DISPLAY is not set)");
    EXPECT_FALSE(DesktopHost());
  }
  {
    TEnv host("QEL_HOST", "wayland");
    // A wrong QEL_HOST raises nothing here; the error comes with the DesktopHost call that
    // follows.
    SelectHost(hkAuto);
    EXPECT_EQ(HostError([] { DesktopHost(); }), "QEL_HOST must be \"headless\" or \"x11\", not \"wayland\"");
  }
  {
    TEnv display("DISPLAY", nullptr);
    TEnv host("QEL_HOST", "x11");
    SelectHost(hkAuto);
    TForm f(nullptr);
    EXPECT_EQ(HostError([&] { f.Show(); }), "The desktop cannot be used: no display (DISPLAY is not set)");
    EXPECT_FALSE(DesktopHost());  // said once
  }
  // The guards above have put the environment back by now, so this choice no longer rests on the
  // values of this test.
  SelectHost(hkAuto);
}
