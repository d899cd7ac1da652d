// The data table's readers: CSV, the ASC file (from a file, a stream and the
// clipboard, whole or placed as a block) and the XML form (stream, file and
// string).  A text of any content is read or refused, every form of one
// reader gives the same result and table, a refused text leaves the table as
// it was, what is read holds no more cells than the text has bytes, and what
// the writers produce reads back.
#include <bit>
#include <cmath>
#include <memory>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "qel/analysis/Qel_datatable.h"
#include "qel/platform/Clipbrd.h"
#include "qel/platform/Streams.h"
#include "qel/platform/TextFile.h"

using namespace qel;

namespace {

// Everything a table holds, as its XML form with exact values.
std::string Print(const TDataTable& t) {
  TStringStream s;
  t.WriteToXMLStream(s, false, 0, "p");
  return s.DataString();
}

bool Justified(const TDataTable& t, size_t Bytes) {
  return int64_t{t.NrOfColumns()} * t.NrOfRows() <= 4 * static_cast<int64_t>(Bytes) + 64 &&
         int64_t{t.NrOfColumns()} + t.NrOfRows() <= static_cast<int64_t>(Bytes) + 64;
}

// A small table of every kind of content from the input.
void Fill(TDataTable& t, qelfuzz::TInput& In) {
  t.Resize(In.Small(0, 4), In.Small(0, 4));
  t.SetComment(std::string(In.Field()));
  for (int32_t c = 1; c <= t.NrOfColumns(); ++c) {
    t.SetColName(c, std::string(In.Field()));
    t.SetColAttrib(c, In.Small(-2, 2));
    t.SetMScaleType(c, static_cast<TMScaleType>(In.Small(0, 4)));
    if (In.Bool()) t.SetNominalID(c, In.Small(1, 150), std::string(In.Field()));
  }
  for (int32_t r = 1; r <= t.NrOfRows(); ++r) {
    t.SetRowName(r, std::string(In.Field()));
    t.SetRowAttrib(r, In.Int32());
    for (int32_t c = 1; c <= t.NrOfColumns(); ++c) {
      t.NumericData()->SetVal(c, r, In.Double());
      t.SetCellState(c, r, In.Byte());
    }
  }
}

std::unique_ptr<TDataTable> Filled(qelfuzz::TInput In) {
  auto t = std::make_unique<TDataTable>(nullptr);
  Fill(*t, In);
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qelfuzz::TInput in(Data, Size);
  const int kind = in.Small(0, 4);
  const auto delim = static_cast<TCSVDelimiters>(in.Small(0, 5));
  const bool f1 = in.Bool(), f2 = in.Bool();
  const int32_t px = in.Small(0, 6), py = in.Small(0, 6);
  if (kind < 4) {
    const std::string_view text = in.Rest();
    const std::string f = qelfuzz::ScratchFile("table.txt", text);
    const qelfuzz::TInput fill(Data, Size);
    auto a = Filled(fill), b = Filled(fill), c = Filled(fill);
    const std::string before = Print(*a);
    TStringStream s(text);
    TClipboard clip;
    clip.SetAsText(std::string(text));
    bool ok;
    switch (kind) {
      case 0: {
        ok = a->ImportFromCSV(f, delim, f1, f2) == 0;
        break;
      }
      case 1: {
        const int32_t code = a->ImportASC(f);
        FUZZ_CHECK(b->ImportASC(&s) == code && c->ImportASC(clip) == code);
        FUZZ_CHECK(Print(*b) == Print(*a) && Print(*c) == Print(*a));
        ok = code == 0;
        break;
      }
      case 2: {
        const int32_t code = a->ReadFromASC(f, px, py, f1);
        FUZZ_CHECK(b->ReadFromASC(&s, px, py, f1) == code && c->ReadFromASC(clip, px, py, f1) == code);
        FUZZ_CHECK(Print(*b) == Print(*a) && Print(*c) == Print(*a));
        ok = code == 0;
        if (ok) FUZZ_CHECK(a->NrOfColumns() <= px + static_cast<int64_t>(text.size()) + 4);
        break;
      }
      default: {
        const std::string id(f1 ? "" : "t");
        ok = a->ReadFromXMLStream(&s, id);
        FUZZ_CHECK(b->LoadFromXMLFile(f, id) == ok && Print(*b) == Print(*a));
        int32_t at = 1;
        FUZZ_CHECK(c->ReadFromXMLString(text, at, id) == ok && Print(*c) == Print(*a));
      }
    }
    if (!ok) FUZZ_CHECK(Print(*a) == before);
    else if (kind != 2) FUZZ_CHECK(Justified(*a, text.size()));
    return 0;
  }

  // the writers: a table from the input, written and read back
  auto t = Filled(in);
  const std::string f = qelfuzz::ScratchFile("written.txt", "");
  TDataTable r(nullptr);
  // XML keeps everything.
  t->SaveAsXMLFile(f, 0, "w");
  FUZZ_CHECK(r.LoadFromXMLFile(f, "w") && Print(r) == Print(*t));
  if (t->NrOfColumns() == 0 || t->NrOfRows() == 0) return 0;
  // CSV keeps the values and the empty bit, with the headers the names.
  const TCSVDelimiters d = delim == csvUnknown ? csvComma : delim;
  FUZZ_CHECK(t->ExportAsCSV(f, -1, d, f1, f2).empty());
  FUZZ_CHECK(r.ImportFromCSV(f, d, f1, f2) == 0);
  FUZZ_CHECK(r.NrOfColumns() == t->NrOfColumns() && r.NrOfRows() == t->NrOfRows());
  for (int32_t c = 1; c <= t->NrOfColumns(); ++c)
    for (int32_t row = 1; row <= t->NrOfRows(); ++row) {
      FUZZ_CHECK(r.IsEmpty(c, row) == t->IsEmpty(c, row));
      const double x = t->NumericData()->GetVal(c, row), y = r.NumericData()->GetVal(c, row);
      if (!t->IsEmpty(c, row))
        FUZZ_CHECK(std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y) || (std::isnan(x) && std::isnan(y)));
    }
  // ASC keeps size, values and the empty bit (names and labels lose quotes,
  // tabs and line ends).
  FUZZ_CHECK(t->ExportAsASC(f, -1).empty());
  FUZZ_CHECK(r.ImportASC(f) == 0);
  FUZZ_CHECK(r.NrOfColumns() == t->NrOfColumns() && r.NrOfRows() == t->NrOfRows());
  for (int32_t c = 1; c <= t->NrOfColumns(); ++c) {
    FUZZ_CHECK(r.MScaleType(c) == t->MScaleType(c));
    for (int32_t row = 1; row <= t->NrOfRows(); ++row) {
      FUZZ_CHECK(r.IsEmpty(c, row) == t->IsEmpty(c, row));
      const double x = t->NumericData()->GetVal(c, row), y = r.NumericData()->GetVal(c, row);
      if (!t->IsEmpty(c, row))
        FUZZ_CHECK(std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y) || (std::isnan(x) && std::isnan(y)));
    }
  }
  return 0;
}
