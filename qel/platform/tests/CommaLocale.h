// A comma-decimal C locale made the process locale as a host program makes
// it, for tests that number texts do not follow it.
#pragma once

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "qel/platform/tests/TempDir.h"

// Builds de_DE.UTF-8 into a temporary folder and makes it the process locale
// the way a host program would; "C" and LOCPATH come back at the end.
class TCommaLocale {
 public:
  TCommaLocale() {
    if (std::system("command -v localedef >/dev/null 2>&1") != 0) {
      FWhy = "localedef is not installed (Debian package locales)";
      return;
    }
    // localedef may warn and still build the locale: setlocale decides
    const std::string cmd = "localedef -i de_DE -f UTF-8 '" + FDir.Path("de_DE.UTF-8") + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == -1) {
      FWhy = "localedef could not be run";
      return;
    }
    if (const char* old = std::getenv("LOCPATH")) FOldPath = old, FHadPath = true;
    setenv("LOCPATH", FDir.Dir().c_str(), 1);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
      FWhy = "de_DE.UTF-8 could not be built or loaded";
      return;
    }
    char probe[8];
    std::snprintf(probe, sizeof probe, "%.1f", 2.5);
    if (std::string(probe) != "2,5") {
      FWhy = "the locale does not write a decimal comma";
      return;
    }
    FActive = true;
  }
  ~TCommaLocale() {
    std::setlocale(LC_ALL, "C");
    if (FHadPath) setenv("LOCPATH", FOldPath.c_str(), 1);
    else unsetenv("LOCPATH");
  }
  TCommaLocale(const TCommaLocale&) = delete;
  TCommaLocale& operator=(const TCommaLocale&) = delete;

  bool Active() const { return FActive; }
  const std::string& Why() const { return FWhy; }

 private:
  TTempDir FDir;
  std::string FWhy, FOldPath;
  bool FHadPath = false, FActive = false;
};
