// The string table's XML element: any file is read or refused, a refused one
// leaves the table as it was, and the writer's output (texts of any bytes, a
// sorted order, attributes) reads back to the same cells in logical order.
#include <string>
#include <vector>

#include "qel/core/Qel_dstruct.h"
#include "fuzz/FuzzSupport.h"
#include "qel/platform/TextFile.h"

using namespace qel;

namespace {

struct TTable {
  int32_t Cols, Rows;
  std::vector<std::string> Cells;
  std::vector<uint8_t> Attribs;
  bool operator==(const TTable&) const = default;
};

TTable Contents(const TStringArray& a) {
  TTable t{a.NrOfColumns(), a.NrOfRows(), {}, {}};
  for (int32_t r = 1; r <= t.Rows; ++r) {
    for (int32_t c = 0; c <= t.Cols; ++c) t.Cells.push_back(a.Elem(c, r));
    t.Attribs.push_back(a.RowAttrib(r));
  }
  for (int32_t c = 1; c <= t.Cols; ++c) t.Attribs.push_back(a.ColAttrib(c));
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qelfuzz::TInput in(Data, Size);
  const bool write = in.Bool();
  const std::string id(in.Field());
  TStringArray a(nullptr);
  a.Resize(2, 2);
  a.SetElem(1, 2, "before");
  a.SetRowAttrib(1, 7);
  if (!write) {
    const TTable before = Contents(a);
    if (!a.LoadFromXMLFile(qelfuzz::ScratchFile("table.xml", in.Rest()), id)) FUZZ_CHECK(Contents(a) == before);
    return 0;
  }
  TStringArray w(nullptr);
  w.Resize(in.Small(1, 6), in.Small(1, 8));
  while (in.Left() > 0) {
    const int32_t c = in.Small(0, w.NrOfColumns()), r = in.Small(1, w.NrOfRows());
    switch (in.Small(0, 3)) {
      case 0: w.SetRowAttrib(r, in.Byte()); break;
      case 1: w.SetColAttrib(c, in.Byte()); break;
      default: w.SetElem(c, r, in.Field());
    }
  }
  w.Sort(1, 0, true);
  const std::string name = qelfuzz::ScratchFile("table.xml", "");
  {
    TTextFile f(name);
    f.Rewrite();
    TStringArray other(nullptr);
    other.WriteToOpenXMLFile(f, false, id + "+");
    w.WriteToOpenXMLFile(f, false, id);
    f.Close();
  }
  FUZZ_CHECK(a.LoadFromXMLFile(name, id));
  FUZZ_CHECK(Contents(a) == Contents(w));
  return 0;
}
