// The file operations of the data table: the ASC data file, CSV writing and
// the XML form (CSV reading is in Qel_datatable_csv.cpp).  Every reader fills
// a scratch table and commits only on success.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <new>
#include <optional>

#include "qel/analysis/detail/NoMemory.h"
#include "qel/core/Qel_filesys.h"
#include "qel/core/Qel_streams.h"
#include "qel/core/Qel_stringl.h"
#include "qel/platform/detail/NoCancel.h"
#include "qel/core/detail/Entry.h"
#include "qel/analysis/Qel_datatable.h"
#include "qel/numerics/detail/AscFile.h"
#include "qel/analysis/detail/DataTable.h"
#include "qel/numerics/detail/MatrixText.h"
#include "qel/platform/Clipbrd.h"
#include "qel/platform/Streams.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/TextFile.h"

namespace qel {

namespace {

// ---- shared pieces ----

std::optional<std::string> StreamRest(TStream* S) {
  // A null stream gives no text, which ReadAscText reports as status -1.
  if (!S) return std::nullopt;
  return StreamAsByteString(*S);
}

// A clipboard without text is treated like a missing input: the caller sees status -1.
std::optional<std::string> ClipText(const TClipboard& C) {
  if (!C.HasFormat(cfText)) return std::nullopt;
  return C.AsText();
}

// A number field: 17 significant digits for a negative Precision, else
// Precision decimals; Width pads as strff does.
// A zero keeps its sign ("-0"), so that it reads back as it was.
std::string NumberText(double x, int32_t Width, int32_t Precision) {
  // Width counts only for a Precision of 0 or more; in the other form the blanks of the
  // 25-character field are stripped again.
  std::string t = Precision < 0 ? StripLTBlanks(strff(x, 25, -1)) : strff(x, Width, Precision);
  // The comparison with 0 holds for both zeros, so the sign bit has to tell them apart.
  if (x == 0 && std::signbit(x)) {
    // The sign takes the place of the last padding blank, so the field keeps its width: "   0.00"
    // becomes "  -0.00". Without padding the text grows by one character.
    const size_t digit = t.find_first_not_of(' ');
    if (digit > 0 && digit != std::string::npos) t[digit - 1] = '-';
    else t.insert(0, 1, '-');
  }
  return t;
}

// True only if the whole word, apart from outer blanks, is an integer that fits 32 bits: "12x"
// stops before the end and fails, and so do an empty word, an overflow and a leading plus sign.
// Callers may use n only after true, since "12x" has already set it to 12.
bool ReadInt(std::string_view Word, int32_t& n) {
  const std::string w = StripLTBlanks(Word);
  const auto r = std::from_chars(w.data(), w.data() + w.size(), n);
  return !w.empty() && r.ec == std::errc() && r.ptr == w.data() + w.size();
}

// A name or label between double quotes on one line of the ASC file.
std::string Quoted(std::string_view S) {
  // The double quote delimits the field, so one inside the text becomes a single quote and does
  // not read back as it was.
  std::string t = detail::AscField(S);
  std::replace(t.begin(), t.end(), '"', '\'');
  return '"' + t + '"';
}

// StringIx counts from 1, the enumeration from 0, hence the -1. This relies on MScaleTypeNames
// standing in the order of TMScaleType, as do the writers, which index the names by the scale.
TMScaleType ScaleOfName(std::string_view Name, bool& Known) {
  const int32_t ix = StringIx(Name, false, MScaleTypeNames);
  Known = ix > 0;
  return Known ? static_cast<TMScaleType>(ix - 1) : stUnknown;
}

// ---- ASC reading ----

struct TAscRead {
  // Which optional parts the text holds, as its header says. ParseAsc expects exactly these parts,
  // and PlaceAscText uses the flags to leave alone the names and attributes that the text lacks.
  bool ColNames = false, RowNames = false, RowAttribs = false, Nominal = false;
};

// Parses an ASC text into T (which takes its size) and, with Cust, the
// custom fields; the status of ImportASC.
int32_t ParseAsc(const std::string& Text, TDataTable& T, TAscRead& Has, TStr2DArray* Cust) {
  // The status tells how far parsing came: -2 for the header, -3 for a size the text cannot hold,
  // -4 for column names or scale lines, -5 for a row attribute, -6 for missing rows, row names,
  // values or custom fields. T may be half filled on failure, so it has to be a scratch table.
  TStringStream in(Text);
  std::string comment;
  int32_t cols = 0, rows = 0;
  if (ReadHeaderOfASC(in, comment, cols, rows, Has.RowAttribs, Has.ColNames, Has.RowNames, Has.Nominal) != 0)
    return -2;
  // Reading the header leaves the stream just behind it; everything from there on goes to the
  // cursor.
  const std::string_view data = std::string_view(Text).substr(static_cast<size_t>(in.Position()));
  // Every value takes a character and a separator.
  if (static_cast<int64_t>(cols) * rows > static_cast<int64_t>(data.size()) / 2 + 1) return -3;
  T.Resize(cols, rows);
  T.SetComment(comment);
  detail::TAscCursor cur(data);
  std::string s;
  if (Has.ColNames) {
    for (int32_t c = 1; c <= cols; ++c) {
      if (!cur.Name(s)) return -4;
      T.SetColName(c, s);
    }
    cur.SkipLine();
  }
  if (Has.Nominal)
    for (int32_t c = 1; c <= cols; ++c) {
      // Once the header announces scales, there is one line for each column, including those with
      // the default scale and no labels.
      if (!cur.NextLine()) return -4;
      bool known;
      const TMScaleType scale = ScaleOfName(cur.Word(), known);
      if (!known) return -4;
      // The labels go in while the column is categorical; its own scale
      // follows and keeps them.
      T.SetMScaleType(c, stNominal);
      // After the scale name come pairs of slot number and quoted label, such as 1 "red" 3 "blue".
      // Slots may be left out, and the line ends the list.
      for (std::string_view w = cur.Word(); !w.empty(); w = cur.Word()) {
        int32_t slot;
        if (!ReadInt(w, slot) || slot < 1 || slot > MaxNominalIDs || !cur.Name(s)) return -4;
        T.SetNominalID(c, slot, s);
      }
      T.SetMScaleType(c, scale);
    }
  TMatrix& m = *T.NumericData();
  m.OnChange = nullptr;  // nobody listens to the scratch table: no event per value
  std::vector<TStrArray> texts;
  for (int32_t r = 1; r <= rows; ++r) {
    if (!cur.NextLine()) return -6;
    // The order within a line is attribute, name, values, custom fields, the same as WriteTableAsc
    // produces.
    if (Has.RowAttribs) {
      int32_t a;
      double x;
      const std::string_view w = cur.Word();
      // An integer is tried first; an attribute written as a decimal number gets a second try and
      // is rounded, so 2.6 becomes 3.
      if (!ReadInt(w, a)) {
        if (!TryStrToFloat(w, x, '.') || !(std::fabs(x) < 2147483648.0)) return -5;
        a = static_cast<int32_t>(std::nearbyint(x));
      }
      T.SetRowAttrib(r, a);
    }
    if (Has.RowNames) {
      if (!cur.Name(s)) return -6;
      T.SetRowName(r, s);
    }
    for (int32_t c = 1; c <= cols; ++c) {
      const std::string_view w = cur.Word();
      double x = 0;
      // The mark for an empty cell: its state becomes csEmpty and the matrix gets 0 as its value.
      // A word that is missing or no number fails the whole import instead of leaving a gap.
      if (w == "###")
        T.SetCellState(c, r, detail::csEmpty);
      else if (w.empty() || !detail::ReadCellNumber(w, x))
        return -6;
      m.SetVal(c, r, x);
    }
    // What is left of the line behind the last value belongs to the custom fields, kept for each
    // row until all rows are known.
    if (Cust) texts.push_back(detail::AscCustomFields(cur.Rest()));
  }
  // Rows can be turned into columns only when the last one has been read, so a fault in the custom
  // fields shows up here, after all values were accepted.
  if (Cust && !detail::AscCustomColumns(texts, Text.size(), *Cust)) return -6;
  return 0;
}

// Creates FName and hands Write a sink for its text; empty, or the error text.
std::string WriteTextFile(const std::string& FName,
                          const std::function<void(const std::function<void(const std::string&)>&)>& Write) {
  // Creation and writing have separate try blocks, so that the caller learns which of the two
  // failed. Exceptions other than EInOutError pass through.
  TTextFile f(FName);
  try {
    f.Rewrite();
  } catch (const EInOutError&) {
    return "cannot create " + FName;
  }
  try {
    Write([&f](const std::string& s) { f.Write(s); });
    // Close stands inside the try block because buffered text may reach the disk only now, and a
    // failure at this point is a write error too.
    f.Close();
  } catch (const EInOutError&) {
    return "write error on " + FName;
  }
  return {};
}

// ---- CSV ----

std::string CsvField(std::string_view S, char Delim) {
  // Quotes are needed if the field holds a quote, a line break or the delimiter, or if it starts
  // or ends with a blank that a reader might strip.
  const bool quote = S.find_first_of(std::string("\"\r\n") + Delim) != std::string_view::npos ||
                     (!S.empty() && (S.front() == ' ' || S.back() == ' '));
  if (!quote) return std::string(S);
  std::string t = "\"";
  for (char c : S) {
    // A quote inside a quoted field is doubled: a"b is written as "a""b".
    if (c == '"') t += '"';
    t += c;
  }
  return t + '"';
}

// ---- XML ----

bool IsStartLine(std::string_view Line, const std::string& LowerID) {
  // The line is lowered here and the ID by the caller, so the comparison ignores case. An empty
  // LowerID accepts the first table found, whatever its ID.
  const std::string line = LowerCase(Line);
  const size_t at = line.find("<datatable");
  if (at == std::string::npos) return false;
  return LowerID.empty() || detail::XmlIdIs(line, at, LowerID);
}

// Precision counts significant digits, not decimals: 3.14159 with 3 gives 3.14. Outside 1 to 16,
// and for infinities and NaN, the text of ValueText is used instead.
std::string ValueXml(double x, int32_t Precision) {
  if (Precision < 1 || Precision > 16 || !std::isfinite(x)) return detail::ValueText(x);
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, Precision);
  std::string text(buf, r.ptr);
  // A value that the digits round beyond the doubles (DBL_MAX to 10 digits
  // is 1.797693135e+308) would be refused by the reader: it keeps 17.
  double back;
  return detail::ReadValue(text, back) ? text : detail::ValueText(x);
}

// A damaged element: the table's error, which the readers tell apart from
// the scratch table's lack of memory.
QEL_DECLARE_EXCEPTION(EDamagedXml, EQELDataTableError);
// ReadXml catches this and returns false. When ProcessXmlTag is called directly, ApplyXmlTag
// throws it on as a kind of EQELDataTableError.
[[noreturn]] void Damaged() { throw EDamagedXml("damaged XML element"); }

// An index attribute is mandatory: one that is missing or no integer damages the element. The
// range is left to the caller, which knows whether a column, a row or a slot is meant.
int32_t IndexAttr(std::string_view Attr, std::string_view Name) {
  int32_t n;
  if (!ReadInt(ScanForXMLAttrib(Attr, Name), n)) Damaged();
  return n;
}

}  // namespace

namespace detail {

// The notation of ValueText is tried first, then a decimal number with a point, whatever the local
// decimal separator is.
bool ReadCellNumber(std::string_view Word, double& x) { return ReadValue(Word, x) || TryStrToFloat(Word, x, '.'); }

}  // namespace detail

// ---- committing -------------------------------------------------------------------------------

void TDataTable::TakeContents(TDataTable& Src, bool KeepComment) {
  // Src is a scratch table that is spent here: its arrays and the storage of
  // its matrix change hands instead of being copied.
  const int32_t oldCols = FNrOfCols, oldRows = FNrOfRows;
  TMatrix& src = *Src.FNumericData;
  {
    // The matrix takes its new size before the table's own counts and headers follow, so the
    // exchange runs with the hooks paused.
    THookPause pause(*this);
    FNumericData->Adopt(std::move(src.FData), src.FNCol, src.FNRow, src.FAllocCols, src.FAllocRows);
    src.Adopt(TMatrix::TStorage(), 0, 0, 0, 0);  // nothing to allocate once this table has changed
  }
  FNrOfCols = Src.FNrOfCols;
  FNrOfRows = Src.FNrOfRows;
  if (!KeepComment) FComment.swap(Src.FComment);
  FColAtt.swap(Src.FColAtt);
  FRowAtt.swap(Src.FRowAtt);
  FVType.swap(Src.FVType);
  FColName.swap(Src.FColName);
  FRowName.swap(Src.FRowName);
  FCState.swap(Src.FCState);
  // The counts follow the emptied matrix. Src now holds this table's former headers, which go when
  // it is destroyed.
  Src.FNrOfCols = Src.FNrOfRows = 0;
  // Handlers are called only when every member has its new value, so they see a consistent table.
  // OnResize is for a real change of size; the notifications below go out in any case.
  if (FNrOfCols != oldCols || FNrOfRows != oldRows)
    detail::CallApplication(OnResize, this, oldCols, oldRows, FNrOfCols, FNrOfRows);
  ChangedData();
  ChangedSetup();
  ChangedNames();
  ChangedAttrib();
  ChangedCellStates();
}

void TDataTable::Restore(TDataTable& Backup) {
  {
    // The same exchange as in TakeContents, but silent: neither OnResize nor one of the Changed
    // methods is called, and the comment always comes back as well. Backup is spent afterwards.
    THookPause pause(*this);
    TMatrix& src = *Backup.FNumericData;
    FNumericData->Adopt(std::move(src.FData), src.FNCol, src.FNRow, src.FAllocCols, src.FAllocRows);
    src.Adopt(TMatrix::TStorage(), 0, 0, 0, 0);
  }
  FNrOfCols = Backup.FNrOfCols;
  FNrOfRows = Backup.FNrOfRows;
  FComment.swap(Backup.FComment);
  FColAtt.swap(Backup.FColAtt);
  FRowAtt.swap(Backup.FRowAtt);
  FVType.swap(Backup.FVType);
  FColName.swap(Backup.FColName);
  FRowName.swap(Backup.FRowName);
  FCState.swap(Backup.FCState);
  Backup.FNrOfCols = Backup.FNrOfRows = 0;
}

// Src is a scratch table spent here: once this table has its size, nothing
// is allocated (the headers change hands), so a lack of memory leaves it as
// it was.
void TDataTable::PlaceBlock(TDataTable& Src, int32_t PosX, int32_t PosY, bool ColNames, bool RowNames,
                            bool RowAttribs, bool IDs) {
  const int32_t cols = Src.FNrOfCols, rows = Src.FNrOfRows;
  // The table grows where the block sticks out but never shrinks. A block of 3 columns and 2 rows
  // placed at column 4, row 1 of a 5 by 5 table gives 6 columns and still 5 rows. PlaceAscText has
  // checked that these sums fit 32 bits.
  Resize(std::max(FNrOfCols, PosX - 1 + cols), std::max(FNrOfRows, PosY - 1 + rows));
  {
    THookPause pause(*this);
    FNumericData->CopyFrom(Src.FNumericData, 1, 1, cols, rows, PosX, PosY);
  }
  for (int32_t c = 1; c <= cols; ++c) {
    // The states of one column lie next to each other, so a column is copied in one go. They are
    // copied without a flag, as they belong to the values: an empty cell of the block empties its
    // target.
    std::copy_n(Src.FCState.begin() + Src.StateIx(c, 1), rows, FCState.begin() + StateIx(PosX - 1 + c, PosY));
    // PosX counts from 1 and the vectors from 0: with PosX 4 the block's first column goes to
    // index 3, which is column 4.
    if (ColNames) FColName[PosX - 2 + c] = std::move(Src.FColName[c - 1]);
    if (IDs) FVType[PosX - 2 + c] = std::move(Src.FVType[c - 1]);
  }
  for (int32_t r = 1; r <= rows; ++r) {
    if (RowNames) FRowName[PosY - 2 + r] = std::move(Src.FRowName[r - 1]);
    if (RowAttribs) FRowAtt[PosY - 2 + r] = Src.FRowAtt[r - 1];
  }
  // As in TakeContents, the notifications wait until values, states and headers agree.
  ChangedData();
  ChangedSetup();
  ChangedNames();
  ChangedAttrib();
  ChangedCellStates();
}

// ---- ASC ----------------------------------------------------------------------------------------

namespace {

// Types: the table's scales and labels, also the labels a column keeps while
// it is not categorical.
template <class WriteFn>
void WriteTableAsc(const TDataTable& T, const std::vector<TVTypeSpec>& Types, WriteFn Write,
                   const std::string& Comment, int32_t Precision, const TStr2DArray* CustData) {
  const int32_t cols = T.NrOfColumns();
  // The scale lines go out whenever they hold more than the defaults (every
  // column stInterval without labels), so that scales and labels read back.
  bool nominal = false;
  // Stops at the first column that differs from the defaults; one such column is enough to write
  // scale lines for all of them.
  for (int32_t c = 1; c <= cols && !nominal; ++c) {
    nominal = T.MScaleType(c) != stInterval;
    for (int32_t n = 1; n <= MaxNominalIDs && !nominal; ++n) nominal = !detail::SlotOf(Types[c - 1], n).empty();
  }
  std::string pre;
  for (int32_t c = 1; c <= cols; ++c) pre += (c > 1 ? "\t" : "") + Quoted(T.ColName(c));
  pre += "\r\n";
  // The reader expects a line for each column once the flag is set, so default columns get theirs
  // too. Empty slots are left out, which is why each label carries its slot number.
  if (nominal)
    for (int32_t c = 1; c <= cols; ++c) {
      pre += MScaleTypeNames[T.MScaleType(c)];
      for (int32_t n = 1; n <= MaxNominalIDs; ++n)
        if (const std::string_view id = detail::SlotOf(Types[c - 1], n); !id.empty())
          pre += "\t" + IntToStr(n) + " " + Quoted(id);
      pre += "\r\n";
    }
  const TMatrix& m = *T.NumericData();
  // The table's own comment has precedence; the one passed in is only a substitute for an empty
  // one. The last of the four flags says whether scale lines follow the column names and must
  // agree with what went into pre.
  detail::WriteAscBody(
      Write, T.Comment().empty() ? Comment : T.Comment(), cols, T.NrOfRows(),
      nominal ? "TRUE TRUE TRUE TRUE" : "TRUE TRUE TRUE FALSE", pre,
      [&T](int32_t r) { return IntToStr(T.RowAttrib(r)) + "\t" + Quoted(T.RowName(r)) + "\t"; },
      [&](int32_t c, int32_t r) {
        return T.IsEmpty(c, r) ? std::string("###") : NumberText(m.GetVal(c, r), 12, Precision);
      },
      CustData);
}

std::string AscToFile(const TDataTable& T, const std::vector<TVTypeSpec>& Types, const std::string& FName,
                      int32_t Precision, const TStr2DArray* Cust) {
  return WriteTextFile(FName, [&](const auto& Write) {
    WriteTableAsc(T, Types, Write, "Exported by Qel TDataTable component: " + FName, Precision, Cust);
  });
}

}  // namespace

// An empty result means success, anything else is the error text.
std::string TDataTable::ExportAsASC(const std::string& FName, int32_t Precision) const {
  return detail::Entry(this, [&]() -> std::string {
    return AscToFile(*this, FVType, FName, Precision, nullptr);
  });
}

std::string TDataTable::ExportAsASC(const std::string& FName, int32_t Precision, const TStr2DArray& CustData) const {
  return detail::Entry(this, [&]() -> std::string {
    return AscToFile(*this, FVType, FName, Precision, &CustData);
  });
}

std::string TDataTable::ExportAsASC(TStream* OutStream, int32_t Precision) const {
  return detail::Entry(this, [&]() -> std::string {
    // Failures come back as text here too. After a write error, the part already written stays in
    // the stream.
    if (!OutStream) return "no stream";
    try {
      WriteTableAsc(
          *this, FVType,
          [OutStream](const std::string& s) { OutStream->WriteBuffer(s.data(), static_cast<int64_t>(s.size())); },
          "Exported by Qel TDataTable component", Precision, nullptr);
    } catch (const EStreamError&) {
      return "write error";
    }
    return {};
  });
}

// The file has to be open for writing and stays open. There is no result text: a write error
// leaves this function as an exception.
void TDataTable::ExportAsASC(TTextFile& OutFile, int32_t Precision) const {
  detail::Entry(this, [&] {
    WriteTableAsc(*this, FVType, [&OutFile](const std::string& s) { OutFile.Write(s); },
                  "Exported by Qel TDataTable component: " + OutFile.FileName(), Precision, nullptr);
  });
}

namespace {

// Reads Text into a scratch table; Commit(scratch, flags) on success.
template <class CommitFn>
int32_t ReadAscText(const std::optional<std::string>& Text, TStr2DArray* Cust, CommitFn Commit) {
  if (!Text) return -1;
  // An optional, so that the table is built inside the try block but still lives when Commit needs
  // it afterwards.
  std::optional<TDataTable> tmp;
  TAscRead has;
  // Custom fields are collected here and handed over only after a successful commit, so the
  // caller's array keeps its contents on any other status.
  TStr2DArray texts;
  int32_t status;
  try {
    tmp.emplace(nullptr);
    status = ParseAsc(*Text, *tmp, has, Cust ? &texts : nullptr);
  } catch (const EQELDataTableError&) {
    throw std::bad_alloc();  // the scratch table's storage: the reader's entry names the table
  }
  if (status != 0) return status;
  // Outside the try block on purpose: an error raised by the target table during the commit must
  // not be taken for one of the scratch table.
  const int32_t r = Commit(*tmp, has);
  if (r == 0 && Cust) *Cust = std::move(texts);
  return r;
}

}  // namespace

// Replaces the whole table, its comment included, or leaves it as it was if the status is not 0.
int32_t TDataTable::ImportAscText(const std::optional<std::string>& Text, TStr2DArray* Cust) {
  return ReadAscText(Text, Cust, [this](TDataTable& t, const TAscRead&) {
    TakeContents(t, false);
    return 0;
  });
}

int32_t TDataTable::PlaceAscText(const std::function<std::optional<std::string>()>& Text, int32_t PosX,
                                 int32_t PosY, bool ReplaceIDs) {
  // The block may start one past the last column or row, so that it can be appended without a gap:
  // with 4 columns PosX runs from 1 to 5. Text is a function so that this test comes first; with a
  // bad position the source is not even read.
  if (PosX < 1 || PosY < 1 || PosX > FNrOfCols + 1 || PosY > FNrOfRows + 1) return -7;
  return ReadAscText(Text(), nullptr, [&](TDataTable& t, const TAscRead& has) {
    // The block's size is known only after parsing. The sums are taken in 64 bits here because
    // PlaceBlock adds them in 32.
    if (int64_t{PosX} - 1 + t.NrOfColumns() > INT32_MAX || int64_t{PosY} - 1 + t.NrOfRows() > INT32_MAX) return -7;
    // Names and attributes are replaced only if the text had them, scales and labels whenever the
    // caller asks for it. The table keeps its own comment.
    PlaceBlock(t, PosX, PosY, has.ColNames, has.RowNames, has.RowAttribs, ReplaceIDs);
    return 0;
  });
}

int32_t TDataTable::ImportASC(const std::string& FName, TStr2DArray& CustData) {
  return detail::Entry(this, [&]() -> int32_t {
    return ImportAscText(detail::FileText(FName), &CustData);
  });
}

int32_t TDataTable::ImportASC(const std::string& FName) {
  return detail::Entry(this, [&]() -> int32_t {
    return ImportAscText(detail::FileText(FName), nullptr);
  });
}

int32_t TDataTable::ImportASC(TStream* InStream) {
  return detail::Entry(this, [&]() -> int32_t {
    return ImportAscText(StreamRest(InStream), nullptr);
  });
}

int32_t TDataTable::ImportASC(const TClipboard& ClipBd) {
  return detail::Entry(this, [&]() -> int32_t {
    return ImportAscText(ClipText(ClipBd), nullptr);
  });
}

int32_t TDataTable::ReadFromASC(const std::string& FName, int32_t PosX, int32_t PosY, bool ReplaceIDs) {
  return detail::Entry(this, [&]() -> int32_t {
    return PlaceAscText([&] { return detail::FileText(FName); }, PosX, PosY, ReplaceIDs);
  });
}

int32_t TDataTable::ReadFromASC(TStream* InStream, int32_t PosX, int32_t PosY, bool ReplaceIDs) {
  return detail::Entry(this, [&]() -> int32_t {
    return PlaceAscText([InStream] { return StreamRest(InStream); }, PosX, PosY, ReplaceIDs);
  });
}

int32_t TDataTable::ReadFromASC(const TClipboard& ClipBd, int32_t PosX, int32_t PosY, bool ReplaceIDs) {
  return detail::Entry(this, [&]() -> int32_t {
    return PlaceAscText([&ClipBd] { return ClipText(ClipBd); }, PosX, PosY, ReplaceIDs);
  });
}

// ---- CSV ----------------------------------------------------------------------------------------

std::string TDataTable::ExportAsCSV(const std::string& FName, int32_t Precision, TCSVDelimiters Delimiter,
                                    bool IncludeColHeaders, bool IncludeRowHeaders) const {
  return detail::Entry(this, [&]() -> std::string {
    return ExportAsCSV(FName, Precision, Delimiter, IncludeColHeaders, IncludeRowHeaders, false, false);
  });
}

std::string TDataTable::ExportAsCSV(const std::string& FName, int32_t Precision, TCSVDelimiters Delimiter,
                                    bool IncludeColHeaders, bool IncludeRowHeaders, bool IncludeRowAttributes) const {
  return detail::Entry(this, [&]() -> std::string {
    return ExportAsCSV(FName, Precision, Delimiter, IncludeColHeaders, IncludeRowHeaders, IncludeRowAttributes, false);
  });
}

std::string TDataTable::ExportAsCSV(const std::string& FName, int32_t Precision, TCSVDelimiters Delimiter,
                                    bool IncludeColHeaders, bool IncludeRowHeaders, bool IncludeRowAttributes,
                                    bool IncludeComment) const {
  return detail::Entry(this, [&]() -> std::string {
    const char d = detail::DelimiterChar(Delimiter);
    // Tested before WriteTextFile, so an existing file is not overwritten when the delimiter is
    // unusable.
    if (d == 0) return "no delimiter";
    return WriteTextFile(FName, [&](const auto& Write) {
      std::string text;
      // A line of one empty field is written "" (an empty line is no record).
      size_t lineStart = 0;
      // lineStart is the offset in text where the current line began. If nothing was added since,
      // as for an empty cell in a table of one column, a pair of quotes stands for the field.
      auto endLine = [&] {
        if (text.size() == lineStart) text += "\"\"";
        text += "\r\n";
        lineStart = text.size();
      };
      if (IncludeComment) {
        text += CsvField(FComment, d);
        endLine();
      }
      // One delimiter for each leading column, so that the column names stand above their values:
      // with row names and attributes both on, the header line starts with two empty fields.
      const std::string lead = std::string(IncludeRowHeaders, d) + std::string(IncludeRowAttributes, d);
      if (IncludeColHeaders) {
        text += lead;
        for (int32_t c = 1; c <= FNrOfCols; ++c) text += (c > 1 ? std::string(1, d) : "") + CsvField(FColName[c - 1], d);
        endLine();
      }
      for (int32_t r = 1; r <= FNrOfRows; ++r) {
        if (IncludeRowHeaders) text += CsvField(FRowName[r - 1], d) + d;
        if (IncludeRowAttributes) text += IntToStr(RowAttrib(r)) + d;
        for (int32_t c = 1; c <= FNrOfCols; ++c) {
          // The delimiter goes out before the test for an empty cell, so that skipping the value
          // still leaves an empty field and the columns stay aligned.
          if (c > 1) text += d;
          if (IsEmpty(c, r)) continue;
          const double x = FNumericData->FData[FNumericData->Offset(c, r)];
          // Width 1 means no padding. With a negative Precision to_chars gives the shortest text
          // that reads back to the same double, such as 0.1, and needs no more than 24 characters.
          if (Precision >= 0) {
            text += NumberText(x, 1, Precision);
          } else if (!std::isfinite(x)) {
            text += detail::ValueText(x);
          } else {
            char buf[32];
            text.append(buf, std::to_chars(buf, buf + sizeof buf, x).ptr);
          }
        }
        endLine();
        // Large tables go out in pieces of about 64 KB instead of being built in memory as a
        // whole. This happens only between lines, so lineStart can restart at 0 with the emptied
        // text.
        if (text.size() >= 65536) {
          Write(text);
          text.clear();
          lineStart = 0;
        }
      }
      Write(text);
    });
  });
}

// ---- XML ----------------------------------------------------------------------------------------

void TDataTable::ProcessXmlTag(TDTxmlTags xmlTag, std::string_view Attr, std::string_view Content,
                               std::string_view Section, int32_t Column) {
  // Works on this table directly, without a scratch copy: if the element turns out damaged
  // halfway, the parts applied before stay.
  detail::Entry(this, [&] { ApplyXmlTag(xmlTag, Attr, Content, Section, Column); });
}

void TDataTable::ApplyXmlTag(TDTxmlTags xmlTag, std::string_view Attr, std::string_view Content,
                             std::string_view Section, int32_t Column) {
  using enum TDTxmlTags;
  // The children of a list element, each applied with this element's name.
  auto children = [&](std::string_view Name, int32_t Col) {
    // Positions count from 1, as ReadNextTagInString wants them, and it moves the position on past
    // each child. The loop ends when no tag opens in the rest; a child without its end is damage.
    int32_t at = 1;
    std::string a, c;
    bool complete;
    while (Content.find('<', static_cast<size_t>(at - 1)) != std::string_view::npos) {
      const int32_t tag =
          ReadNextTagInString(Content, at, std::span<const std::string_view>(DTxmlTagNames), a, c, complete);
      if (!complete) Damaged();
      ApplyXmlTag(static_cast<TDTxmlTags>(tag), a, c, Name, Col);
    }
  };
  // Indices are checked against the current size, so the size element has to come before anything
  // that carries an index. WriteXml keeps this order.
  auto colIx = [this](int32_t c) {
    if (c < 1 || c > FNrOfCols) Damaged();
    return c;
  };
  auto rowIx = [this](int32_t r) {
    if (r < 1 || r > FNrOfRows) Damaged();
    return r;
  };
  auto number = [](std::string_view S) {
    int32_t n;
    if (!ReadInt(S, n)) Damaged();
    return n;
  };
  switch (xmlTag) {
    case xmlComment: FComment = RemoveControlChars(Content); return;
    case xmlSize: {
      const std::string s = StripLTBlanks(Content);
      // For "12 30" the second part is " 30"; ReadInt strips the blank, so several blanks between
      // the numbers do no harm.
      const size_t blank = s.find(' ');
      if (blank == std::string::npos) Damaged();
      const int64_t nc = number(std::string_view(s).substr(0, blank)), nr = number(std::string_view(s).substr(blank));
      // A cell takes more than 16 bytes of the form, a name more than 8.
      if (nc < 0 || nr < 0 || nc * nr > FXmlLimit / 16 || nc + nr > FXmlLimit / 8) Damaged();
      Resize(static_cast<int32_t>(nc), static_cast<int32_t>(nr));
      return;
    }
    case xmlColNames:
    case xmlRowNames:
    case xmlColAttrib:
    case xmlRowAttrib:
    case xmlDataCells:
      // Lists are accepted only at the top level. As vardef has the same rule, the recursion
      // through children never goes deeper than one level.
      if (!Section.empty()) Damaged();
      children(DTxmlTagNames[static_cast<size_t>(xmlTag)], 0);
      return;
    case xmlColId:
    case xmlRowId: {
      const bool isCol = xmlTag == xmlColId;
      // The same child tag serves names and attributes, and the section decides which is meant. A
      // column child inside a row list, or the reverse, is damage.
      if (Section != (isCol ? "colnames" : "rownames") && Section != (isCol ? "colattrib" : "rowattrib")) Damaged();
      const int32_t ix = isCol ? colIx(IndexAttr(Attr, "ix")) : rowIx(IndexAttr(Attr, "ix"));
      const bool names = Section.ends_with("names");
      if (names)
        (isCol ? FColName : FRowName)[ix - 1] = std::string(Utf8Head(Content, detail::DTNameLength));
      else
        (isCol ? FColAtt : FRowAtt)[ix - 1] = number(Content);
      return;
    }
    case xmlCellID: {
      if (Section != "datacells") Damaged();
      const int32_t c = colIx(IndexAttr(Attr, "ix")), r = rowIx(IndexAttr(Attr, "iy"));
      const std::string st = ScanForXMLAttrib(Attr, "st");
      int32_t state = 0;
      // A missing state means 0, since WriteXml leaves it out then. The range is that of the byte
      // it is stored in.
      if (!st.empty() && (!ReadInt(st, state) || state < 0 || state > 255)) Damaged();
      double x;
      if (!detail::ReadValue(StripLTBlanks(Content), x)) Damaged();
      StoreValue(c, r, x);
      // Set after the value, so that the state given in the element is the one that stands.
      FCState[StateIx(c, r)] = static_cast<uint8_t>(state);
      return;
    }
    case xmlVarType: {
      if (!Section.empty()) Damaged();
      const int32_t c = colIx(IndexAttr(Attr, "ix"));
      bool known;
      FVType[c - 1].MScaleType = ScaleOfName(ScanForXMLAttrib(Attr, "scale"), known);
      if (!known) Damaged();
      // The labels do not name their column, so it is passed down to them with the recursion.
      children(DTxmlTagNames[static_cast<size_t>(xmlTag)], c);
      return;
    }
    case xmlVarIdentifier: {
      const int32_t n = IndexAttr(Attr, "ix");
      if (Section != "vardef" || n < 1 || n > MaxNominalIDs) Damaged();
      // Column is checked again because ProcessXmlTag lets a caller pass any number.
      PutID(colIx(Column), n, Utf8Head(Content, detail::NominalIDLength));
      return;
    }
    // Unknown tags, and the start and end tags of the table itself, do not belong here and count
    // as damage.
    default: Damaged();
  }
}

// Line gets the text without a line end, which each sink adds itself. Precision reaches only the
// cell values; indices, attributes and states are integers.
template <class Sink>
void TDataTable::WriteXml(const Sink& Line, bool CreateHeader, int32_t Precision, std::string_view DataID) const {
  using enum TDTxmlTags;
  if (CreateHeader) Line("<?xml version=\"1.0\"?>");
  Line("<datatable id=\"" + EncodeXMLEntities(detail::BlankedID(DataID)) + "\">");
  Line("  <comment>" + EncodeXMLEntities(FComment) + "</comment>");
  Line("  <size>" + IntToStr(FNrOfCols) + " " + IntToStr(FNrOfRows) + "</size>");
  auto list = [&](TDTxmlTags Outer, TDTxmlTags Inner, int32_t n, const std::function<std::string(int32_t)>& Text) {
    const std::string outer(DTxmlTagNames[static_cast<size_t>(Outer)]), inner(DTxmlTagNames[static_cast<size_t>(Inner)]);
    Line("  <" + outer + ">");
    for (int32_t k = 1; k <= n; ++k)
      Line("    <" + inner + " ix=\"" + IntToStr(k) + "\">" + Text(k) + "</" + inner + ">");
    Line("  </" + outer + ">");
  };
  list(xmlColNames, xmlColId, FNrOfCols, [this](int32_t k) { return EncodeXMLEntities(FColName[k - 1]); });
  list(xmlRowNames, xmlRowId, FNrOfRows, [this](int32_t k) { return EncodeXMLEntities(FRowName[k - 1]); });
  list(xmlColAttrib, xmlColId, FNrOfCols, [this](int32_t k) { return IntToStr(FColAtt[k - 1]); });
  list(xmlRowAttrib, xmlRowId, FNrOfRows, [this](int32_t k) { return IntToStr(FRowAtt[k - 1]); });
  // Each column gets its vardef even without labels, because the scale is an attribute of that
  // element.
  for (int32_t c = 1; c <= FNrOfCols; ++c) {
    const TVTypeSpec& t = FVType[c - 1];
    Line("  <vardef ix=\"" + IntToStr(c) + "\" scale=\"" + std::string(MScaleTypeNames[t.MScaleType]) + "\">");
    for (int32_t n = 1; n <= MaxNominalIDs; ++n)
      if (const std::string_view id = detail::SlotOf(t, n); !id.empty())
        Line("    <idf ix=\"" + IntToStr(n) + "\">" + EncodeXMLEntities(id) + "</idf>");
    Line("  </vardef>");
  }
  Line("  <datacells>");
  for (int32_t c = 1; c <= FNrOfCols; ++c)
    for (int32_t r = 1; r <= FNrOfRows; ++r) {
      // Only a state other than 0 is written, to keep the cells short. The value goes out for
      // empty cells too, as the reader requires one in each cell.
      const uint8_t st = FCState[StateIx(c, r)];
      Line("    <cell ix=\"" + IntToStr(c) + "\" iy=\"" + IntToStr(r) + "\"" +
           (st ? " st=\"" + IntToStr(st) + "\"" : std::string()) + ">" +
           ValueXml(FNumericData->GetVal(c, r), Precision) + "</cell>");
    }
  Line("  </datacells>");
  Line("</datatable>");
}

bool TDataTable::ReadXml(const std::function<bool(std::string&)>& NextLine,
                         const std::function<int32_t(std::string&, std::string&, bool&)>& NextTag, int64_t Bytes,
                         std::string_view DataID) {
  using enum TDTxmlTags;
  // The ID goes through BlankedID as in WriteXml, so that the same DataID finds the table again,
  // and is lowered for IsStartLine.
  const std::string id = LowerCase(StripLTBlanks(detail::BlankedID(DataID)));
  std::string line;
  bool found = false;
  while (!found && NextLine(line)) found = IsStartLine(line, id);
  if (!found) return false;
  std::optional<TDataTable> tmp;
  try {
    tmp.emplace(nullptr);
    // Bounds the size that the element may ask for; it has to be set before the first tag is
    // applied.
    tmp->FXmlLimit = Bytes;
    std::string attr, content;
    bool complete;
    for (;;) {
      const auto tag = static_cast<TDTxmlTags>(NextTag(attr, content, complete));
      if (!complete) return false;  // the input ended inside the element
      // The end tag is the only way to success. A second start tag or an unknown tag gives up the
      // whole element rather than skipping a part of it.
      if (tag == xmlDataTableEndId) break;
      if (tag == xmlDataTableId || tag == xmlInvalid) return false;
      tmp->ApplyXmlTag(tag, attr, content, "", 0);
    }
  } catch (const EDamagedXml&) {
    // This handler has to come before the next one, whose class is the base of EDamagedXml;
    // otherwise damaged input would be reported as a lack of memory.
    return false;
  } catch (const EQELDataTableError&) {
    RaiseNoMemory();  // the scratch table's storage
  }
  // Reached only after the complete element was applied, so every earlier exit leaves this table
  // unchanged.
  TakeContents(*tmp, false);
  return true;
}

void TDataTable::WriteToOpenXMLFile(TTextFile& OutFile, bool CreateHeader, int32_t Precision,
                                    std::string_view DataID) const {
  detail::Entry(this, [&] {
    WriteXml([&OutFile](const std::string& s) { OutFile.WriteLn(s); }, CreateHeader, Precision, DataID);
    // The file stays open for the caller, so the text is flushed here instead of waiting for a
    // later Close.
    OutFile.Flush();
  });
}

void TDataTable::WriteToXMLStream(TStream& OutStream, bool CreateHeader, int32_t Precision,
                                  std::string_view DataID) const {
  detail::Entry(this, [&] {
    WriteXml([&OutStream](const std::string& s) { WriteLnStream(OutStream, s); }, CreateHeader, Precision, DataID);
  });
}

// File errors are not turned into a result here, unlike in ExportAsASC: they leave the lambda as
// exceptions.
void TDataTable::SaveAsXMLFile(const std::string& FName, int32_t Precision, std::string_view DataID) const {
  detail::Entry(this, [&] {
    TTextFile f(FName);
    f.Rewrite();
    WriteToOpenXMLFile(f, true, Precision, DataID);
    f.Close();
  });
}

bool TDataTable::ReadFromXMLString(std::string_view InString, int32_t& StartAt, std::string_view DataID) {
  return detail::Entry(this, [&]() -> bool {
    // pos is shared by both readers below, so tags are taken from where the line search stopped. A
    // StartAt below 1 counts as 1.
    int32_t pos = std::max(StartAt, 1);
    // Lines are taken from pos on; the tags start behind the start line.
    detail::TXmlInput in{[&](std::string& line) {
                           if (pos > static_cast<int32_t>(InString.size())) return false;
                           bool atEnd;
                           line = ReadLnString(InString, pos, atEnd, 0);
                           return true;
                         },
                         [&](std::string& a, std::string& c, bool& complete) {
                           return ReadNextTagInString(InString, pos, DTxmlTagNames, a, c, complete);
                         },
                         static_cast<int64_t>(InString.size()) - pos + 1};
    if (!ReadXml(in.NextLine, in.NextTag, in.Bytes, DataID)) return false;
    // Moved only on success, to behind the element just read, so that repeated calls can read
    // several tables from one string. After a failure the caller's position is unchanged.
    StartAt = pos;
    return true;
  });
}

bool TDataTable::ReadFromXMLStream(TStream* InStream, std::string_view DataID) {
  return detail::Entry(this, [&]() -> bool {
    if (!InStream) return false;
    detail::TXmlInput in = detail::XmlInputOf(*InStream, DTxmlTagNames);
    return ReadXml(in.NextLine, in.NextTag, in.Bytes, DataID);
  });
}

bool TDataTable::ReadFromOpenXMLFile(TTextFile& InFile, std::string_view DataID) {
  return detail::Entry(this, [&]() -> bool {
    detail::TXmlInput in = detail::XmlInputOf(InFile, DTxmlTagNames);
    // A read error counts as no table found. This table is unchanged then, because ReadXml commits
    // only at the end; the file stays open.
    try {
      return ReadXml(in.NextLine, in.NextTag, in.Bytes, DataID);
    } catch (const EInOutError&) {
      return false;
    }
  });
}

bool TDataTable::LoadFromXMLFile(const std::string& FName, std::string_view DataID) {
  return detail::Entry(this, [&]() -> bool {
    TTextFile f(FName);
    // A file that cannot be opened gives false, the same answer as a file without a matching
    // table.
    try {
      f.Reset();
    } catch (const EInOutError&) {
      return false;
    }
    // The result is kept so that the file is closed after a failed search as well as after a
    // successful one.
    const bool ok = ReadFromOpenXMLFile(f, DataID);
    f.Close();
    return ok;
  });
}

}  // namespace qel
