// A folder of the example's own in the temporary folder, removed with all it
// holds when the object goes: on every way out of its scope, after the
// window was closed as after an error.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

class TTempFolder {
 public:
  explicit TTempFolder(const std::string& Prefix) {
    std::string name = (std::filesystem::temp_directory_path() / (Prefix + "_XXXXXX")).string();
    if (!mkdtemp(name.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp " + name);
    FPath = name;
  }
  ~TTempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};
