// The report list's readers: the CSV import, the line reader, the XML forms
// (string, trickling stream and file), the file recognition (file and stream)
// and the column formats; and its sort against the string table's own.  A text of any content is read or refused, every
// form of one reader gives the same result and list, a refused text leaves
// the list as it was, what is read holds no more cells than the text
// justifies, and what the writers produce reads back.
#include <memory>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "qel/controls/Qel_replist.h"
#include "qel/platform/Streams.h"

using namespace qel;

namespace {

// Everything the XML file holds, and what it does not: the names of the
// columns and the check state as Elem and ElemChecked see them.
std::string Print(const TRLData& d) {
  TStringStream s;
  d.WriteToXMLStream(s, false, "p");
  std::string out = s.DataString();
  for (int32_t r = 1; r <= d.NrOfRows(); ++r)
    for (int32_t c = 1; c <= d.NrOfColumns(); ++c) out += d.ElemChecked(c, r) ? '1' : '0';
  return out;
}

bool Justified(const TRLData& d, size_t Bytes) {
  return (int64_t{d.NrOfColumns()} + 1) * std::max(d.NrOfRows(), 1) <= 64 * static_cast<int64_t>(Bytes) + 65536;
}

// A small list of any content from the input.
void Fill(TRLData& d, qelfuzz::TInput& In) {
  d.SetNrCols(In.Small(1, 4));
  d.SetNrRows(In.Small(0, 4));
  d.SetCommonHeader(std::string(In.Field()));
  d.SetComment(std::string(In.Field()));
  for (int32_t c = 1; c <= d.NrOfColumns(); ++c) {
    d.SetColName(c, std::string(In.Field()));
    d.SetColumnFormat(c, std::string(In.Field()));
    d.SetColCheckMode(c, static_cast<TCheckMode>(In.Small(0, 2)));
  }
  for (int32_t r = 1; r <= d.NrOfRows(); ++r)
    for (int32_t c = 0; c <= d.NrOfColumns(); ++c) {
      d.SetElem(c, r, In.Field());
      if (c > 0 && In.Bool()) d.SetElemChecked(c, r, true);
    }
  if (d.NrOfRows() > 1 && In.Bool()) d.Sort(1, 0, In.Bool());
}

std::unique_ptr<TRLData> Filled(qelfuzz::TInput In) {
  auto d = std::make_unique<TRLData>(nullptr);
  d->SetName("Fuzz");
  Fill(*d, In);
  return d;
}

// True, False, or 2 when the reader raised.
template <class Fn>
int Outcome(const Fn& f) {
  try {
    return f() ? 1 : 0;
  } catch (const EQELError&) {
    return 2;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qelfuzz::TInput in(Data, Size);
  const int kind = in.Small(0, 6);
  const auto delim = static_cast<TCSVDelimiters>(in.Small(0, 5));
  const bool flag = in.Bool();
  const int32_t col = in.Small(-1, 5), row = in.Small(-1, 6);
  const int64_t chunk = in.Small(1, 64);
  if (kind < 4) {
    const std::string_view text = in.Rest();
    const std::string f = qelfuzz::ScratchFile("list.txt", text);
    const qelfuzz::TInput fill(Data, Size);
    auto a = Filled(fill), b = Filled(fill), c = Filled(fill);
    const std::string before = Print(*a);
    bool ok = false;
    switch (kind) {
      case 0: {
        const int32_t n = a->ImportCSV(f, delim, flag);
        ok = n >= 0;
        if (ok) FUZZ_CHECK(n == a->NrOfRows());
        break;
      }
      case 1: {
        const int32_t n = a->LoadLinesFromFile(col, row, f);
        ok = n >= 0;
        if (ok) FUZZ_CHECK(a->NrOfRows() <= std::max(row, 1) + static_cast<int64_t>(text.size()) + 4);
        break;
      }
      case 2: {
        const std::string id(flag ? "" : "t");
        ok = a->ReadFromXMLString(std::string(text), id);
        qelfuzz::TTrickleStream s(text, chunk);
        FUZZ_CHECK(b->ReadFromXMLStream(s, id) == ok && Print(*b) == Print(*a));
        FUZZ_CHECK(c->LoadFromXMLFile(f, id) == ok && Print(*c) == Print(*a));
        break;
      }
      default: {
        const std::string id(flag ? "" : "t");
        const int inFile = Outcome([&] { return CheckIfValidReplist(f, id); });
        qelfuzz::TTrickleStream s(text, chunk);
        FUZZ_CHECK(Outcome([&] { return CheckIfValidReplist(s, id); }) == inFile);
        return 0;
      }
    }
    if (!ok) FUZZ_CHECK(Print(*a) == before);
    else if (kind != 1) FUZZ_CHECK(Justified(*a, text.size()));
    return 0;
  }

  if (kind == 4) {
    // Any format text: its default for any row is a cell's text at most.
    TRLData d(nullptr);
    d.SetNrCols(2);
    d.SetNrRows(3);
    d.SetColumnFormat(1, std::string(in.Rest()));
    for (int32_t r : {row, 1, 3, 1000000}) FUZZ_CHECK(d.DefaultValue(1, r).size() <= rlMaxCellLength);
    return 0;
  }

  if (kind == 6) {
    // The sort: the order of the string table's own sort, whose hook reads
    // every key anew for each comparison.
    auto d = std::make_unique<TRLData>(nullptr);
    Fill(*d, in);
    const int32_t sortCol = in.Small(0, 5), sortSec = in.Small(-1, 5);
    const bool asc = in.Bool(), rewrite = in.Bool();
    auto key = [rewrite](const std::string& In, std::string& Out) {
      if (rewrite && !In.empty()) Out = In.substr(1) + In[0];
    };
    TStringArray ref(nullptr);
    ref.Assign(d->Strings());
    ref.OnChange = nullptr;
    ref.OnBeforeSortExchange = [&](TObject*, const std::string& In, std::string& Out) { key(In, Out); };
    ref.Sort(sortCol, sortSec, asc);
    if (rewrite) d->OnBeforeSortExchange = [&](TObject*, const std::string& In, std::string& Out) { key(In, Out); };
    d->Sort(sortCol, sortSec, asc);
    for (int32_t r = 1; r <= ref.NrOfRows(); ++r) FUZZ_CHECK(d->Strings()->SortOrder(r) == ref.SortOrder(r));
    return 0;
  }

  // The writers: a list from the input, written and read back.
  auto d = Filled(in);
  const std::string f = qelfuzz::ScratchFile("written.txt", "");
  TRLData r(nullptr);
  d->SaveAsXMLFile(f, "w");
  FUZZ_CHECK(r.LoadFromXMLFile(f, "w") && Print(r) == Print(*d));
  FUZZ_CHECK(CheckIfValidReplist(f, "w"));
  // The CSV keeps the visible texts of columns 1.. (a NUL refuses the file).
  const TCSVDelimiters dl = delim == csvUnknown ? csvComma : delim;
  const int32_t n = d->ExportCSV(f, dl, true, false, 0, 0, 0, 0);
  if (n == -3) return 0;
  FUZZ_CHECK(n == d->NrOfRows());
  TRLData back(nullptr);
  const int32_t m = back.ImportCSV(f, dl, true);
  FUZZ_CHECK(m == n);
  for (int32_t k = 1; k <= d->NrOfRows(); ++k)
    for (int32_t c = 1; c <= d->NrOfColumns(); ++c) FUZZ_CHECK(back.Elem(c, k) == d->Elem(c, k));
  return 0;
}
