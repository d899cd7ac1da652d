// Reads an SD file record by record and writes the structures, their CAS
// numbers and data items to a new SD file, printing each record's formula
// mass on the way.
//   example_sdf_copy in.sdf out.sdf
#include <cstdio>

#include "qel/chem/Qel_cdata.h"
#include "qel/chem/Qel_cstruct.h"
#include "qel/platform/TextFile.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s in.sdf out.sdf\n", argv[0]);
    return 2;
  }
  try {
    qel::TTextFile in(argv[1]), out(argv[2]);
    in.Reset();
    out.Rewrite();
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
    std::printf("%d records written, %d refused\n", records, refused);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
