// A fresh folder under /tmp for one test, removed with everything in it.
#pragma once

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "qel/platform/Streams.h"

class TTempDir {
 public:
  TTempDir() {
    char tmpl[] = "/tmp/qel_test_XXXXXX";
    if (mkdtemp(tmpl)) FDir = tmpl;
  }
  ~TTempDir() {
    std::error_code ec;
    if (!FDir.empty()) std::filesystem::remove_all(FDir, ec);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::string& Dir() const { return FDir; }
  std::string Path(std::string_view name) const { return FDir + "/" + std::string(name); }
  // Creates the file with exactly these bytes and returns its path.
  std::string Make(std::string_view name, std::string_view bytes) const {
    qel::TFileStream f(Path(name), qel::fmCreate);
    f.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return Path(name);
  }
  // The bytes of the file; empty when it cannot be read.
  std::string Read(std::string_view name) const {
    try {
      qel::TFileStream f(Path(name), qel::fmOpenRead);
      std::string bytes(static_cast<size_t>(f.Size()), '\0');
      f.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
      return bytes;
    } catch (const std::exception&) {
      return {};
    }
  }

 private:
  std::string FDir;
};
