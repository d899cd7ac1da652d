// Reads an SD file record by record and writes the structures, their CAS
// numbers and data items to a new SD file, printing each record's formula
// mass on the way.  A file it cannot open or create is named with the
// reason (a missing file or folder, a read-only one):
//   example_sdf_copy in.sdf out.sdf
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "qel/chem/Qel_cdata.h"
#include "qel/chem/Qel_cstruct.h"
#include "qel/platform/TextFile.h"

namespace fs = std::filesystem;

namespace {

// Why Path cannot be read (Output false) or created; "" when nothing shows.
std::string Why(const std::string& Path, bool Output) {
  std::error_code ec;
  const fs::path file = fs::absolute(Path, ec).lexically_normal();
  const fs::path dir = file.parent_path();
  if (!fs::exists(dir, ec)) return "the folder " + dir.string() + " does not exist";
  if (!fs::is_directory(dir, ec)) return dir.string() + " is not a folder";
  if (fs::is_directory(file, ec)) return "it is a folder";
  const bool exists = fs::exists(file, ec);
  if (!Output && !exists) return "there is no such file";
  if (access(exists ? file.c_str() : dir.c_str(), exists && !Output ? R_OK : W_OK) == 0) return "";
  const int err = errno;
  const std::string what = exists ? "the file" : "the folder " + dir.string();
  if (err == EROFS) return what + " lies on a read-only file system";
  return what + (Output ? " is read-only" : " may not be read");
}

int Fail(const std::string& What, const std::string& Path, bool Output, const std::exception& E) {
  const std::string why = Why(Path, Output);
  std::fprintf(stderr, "%s %s: %s\n", What.c_str(), Path.c_str(), why.empty() ? E.what() : why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s in.sdf out.sdf\n", argv[0]);
    return 2;
  }
  const std::string inName = argv[1], outName = argv[2];
  qel::TTextFile in(inName), out(outName);
  try {
    in.Reset();
  } catch (const qel::EInOutError& e) {
    return Fail("Cannot open", inName, false, e);
  }
  std::error_code ec;
  if (fs::equivalent(inName, outName, ec)) {
    std::fprintf(stderr, "Cannot create %s: it is the input file\n", outName.c_str());
    return 1;
  }
  try {
    out.Rewrite();
  } catch (const qel::EInOutError& e) {
    return Fail("Cannot create", outName, true, e);
  }
  try {
    qel::TCTab table(nullptr);
    qel::TProps props;
    int records = 0, refused = 0;
    while (!in.Eof()) {
      if (!table.ReadFromMDLSDFile(in, props)) {
        ++refused;
        continue;
      }
      double mass = 0;
      for (int32_t i = 1; i <= table.NAtoms(); ++i) mass += qel::ChemAtWeight(table.AtNum(i));
      std::printf("%-30s %3d atoms  %9.3f u (without implicit hydrogens)\n", table.StrucName().c_str(),
                  table.NAtoms(), mass);
      table.WriteToMDLSDFile(out, props);
      ++records;
    }
    // A write that failed shows when the file is closed.
    out.Close();
    std::printf("%d records written, %d refused\n", records, refused);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Cannot copy %s to %s: %s\n", inName.c_str(), outName.c_str(), e.what());
    return 1;
  }
  return 0;
}
