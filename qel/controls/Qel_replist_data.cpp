// TRLData: cells, columns, check marks, structure, sorting and copies; and
// the reading of column formats.
#include <algorithm>
#include <string>

#include "qel/controls/Qel_replist.h"
#include "qel/controls/detail/NoMemory.h"
#include "qel/controls/detail/Replist.h"
#include "qel/core/Qel_filesys.h"
#include "qel/core/Qel_stringl.h"
#include "qel/platform/SysUtils.h"

namespace qel {

// ---- column formats -----------------------------------------------------------------------

namespace detail {

// Splits a format such as "[#i4][12]abc" into ReadOnly, Kind 'i', Options "4", Width 12 and Text
// "abc". Both bracket groups are optional. Without any ']' the whole string becomes Text and the
// other fields keep their initial values.
TColFormat ParseColFormat(std::string_view f) {
  TColFormat r;
  const size_t open = f.find('['), close = f.find(']');
  std::string_view rest = f;
  if (close != std::string_view::npos) {
    if (open != std::string_view::npos && open < close) {
      std::string_view kind = f.substr(open + 1, close - open - 1);
      // The '#' has to come first inside the brackets. It is taken off before the kind letter is
      // read, so "[#]" gives a read-only column without a kind.
      if (!kind.empty() && kind[0] == '#') {
        r.ReadOnly = true;
        kind.remove_prefix(1);
      }
      r.HasKind = !kind.empty();
      if (r.HasKind) {
        r.Kind = kind[0];
        r.Options = std::string(kind.substr(1));
      }
    }
    rest = f.substr(close + 1);
    const size_t wopen = rest.find('['), wclose = rest.find(']');
    if (wclose != std::string_view::npos) {
      if (wopen != std::string_view::npos && wopen < wclose) {
        const std::string number(rest.substr(wopen + 1, wclose - wopen - 1));
        int32_t pos = 1;
        const int32_t w = ScanDecimal(number, pos);
        // A missing, zero or negative number leaves Width at its initial value; larger ones are
        // capped at MaxEditorWidth.
        if (w > 0) r.Width = std::min(w, MaxEditorWidth);
      }
      rest = rest.substr(wclose + 1);
    }
  }
  r.Text = std::string(rest);
  return r;
}

std::string DefaultOf(const TColFormat& F, int32_t ARow) {
  // Without a kind letter the text is not used as a default: "[]abc" yields an empty string.
  if (!F.HasKind) return {};
  switch (F.Kind) {
    case 'c':
    case 'l':
      // The first item of the '|' list is the default. With no bar, find returns npos and substr
      // takes the whole text.
      return F.Text.substr(0, F.Text.find('|'));
    case 'd':
      return F.Text;
    case 'e':
    case 'f':
    case 'h':
    case 'i': {
      // "rix" may also follow the kind letter ("[irix4]").
      const std::string& source = LowerCase(F.Text).find("rix") != std::string::npos ? F.Text : F.Options;
      if (LowerCase(source).find("rix") == std::string::npos) return F.Text;
      // Positions count from 1, so 4 is the character right after a leading "rix". For "[irix4]"
      // the options are "rix4", n is 4, and row 7 gives Decimal(7, 4).
      int32_t pos = 4;
      const int32_t n = ScanDecimal(source, pos);
      if (F.Kind == 'h') return Hex(ARow, std::clamp(n, 1, 8));
      if (F.Kind == 'i') return Decimal(ARow, std::clamp(n, 1, 255));
      return strff(ARow, 1, std::clamp(n, 0, 255));
    }
    case 's':
      if (LowerCase(F.Text).find("$pwd$") == std::string::npos) return F.Text;
      {
        // "$pwd$" takes up positions 1 to 5, so the number starts at 6: "$pwd$8" calls
        // InventPassword(8).
        int32_t pos = 6;
        return InventPassword(ScanDecimal(F.Text, pos));
      }
    default:
      return {};
  }
}

// Cuts a '|' list into its items. "a|b" and "a|b|" both give two items, "a||" gives "a" and an
// empty one, and an empty text gives a single empty item.
std::vector<std::string> SplitItems(std::string_view Text) {
  std::vector<std::string> items;
  std::string t(Text);
  // A closing bar lets the loop below treat the last item like the others, with no special case
  // after it.
  if (t.empty() || t.back() != '|') t += '|';
  size_t start = 0;
  for (size_t bar; (bar = t.find('|', start)) != std::string::npos; start = bar + 1)
    items.emplace_back(t, start, bar - start);
  return items;
}

// Reads the number behind the first ':' of the options, so "x:8" gives 8. Zero stands for no colon
// as well as for a negative number.
int32_t DropDownLines(std::string_view Options) {
  const size_t colon = Options.find(':');
  if (colon == std::string_view::npos) return 0;
  const std::string number(Options.substr(colon + 1));
  int32_t pos = 1;
  return std::max(ScanDecimal(number, pos), 0);
}

}  // namespace detail

// ---- construction and copies ------------------------------------------------------------

namespace {

std::string DefaultName(int32_t Col) { return "C-" + std::to_string(Col); }

}  // namespace

std::unique_ptr<TStringArray> TRLData::NewStrings(int32_t AllocRowsBy) const {
  auto s = std::make_unique<TStringArray>(nullptr);
  s->SetAllocRowsBy(AllocRowsBy);
  return s;
}

// The relay holds the address of this object's handler member, not a copy of the handler, so a
// handler set later is still reached. It has to be attached again whenever FStrings is replaced,
// as in Assign.
void TRLData::ConnectStrings() {
  FStrings->OnBeforeSortExchange = detail::TSortKeyRelay{this, &OnBeforeSortExchange};
}

TRLData::TRLData(TComponent* AOwner) : TComponent(AOwner) {
  try {
    FStrings = NewStrings(10);
    // The array starts with one real cell, and the three column vectors start with one matching
    // entry. Later code relies on the array keeping at least one row and one column, even when the
    // table counts none.
    if (!FStrings->Resize(1, 1)) NoMemory();
    FStrings->Clear();
    FColName.assign(1, DefaultName(1));
    FColumnFormat.assign(1, {});
    FColButMode.assign(1, cmNone);
  } catch (const std::bad_alloc&) {
    throw EQELRLDataError(ComponentMessage(this, "failed to initialize (out of memory)"));
  }
  ConnectStrings();
}

TRLData::~TRLData() = default;

void TRLData::NoMemory() const { throw EQELRLDataError(ComponentMessage(this, "not enough memory on heap")); }

// Must run after each change of the row or column count, since Progress divides by these values.
// Column 0 is counted too, and no rows count as one. The product is formed in 64 bits and clamped,
// so large tables do not overflow.
void TRLData::UpdateFeedback() {
  const int64_t cells = int64_t{std::max(FNrOfRows, 1)} * (int64_t{FNrOfCols} + 1);
  FFeedbkNumCells = static_cast<int32_t>(std::clamp<int64_t>(cells, 1, INT32_MAX));
  // The added 1 keeps the step from being zero, which the modulo in Progress needs. With 50 rows
  // and 9 columns there are 500 cells and the step is 6.
  FFeedbkStep = FFeedbkNumCells / 100 + 1;
}

// Calls the handler only when Done is a multiple of the step, which limits the calls to about a
// hundred for a full pass. With 500 cells and step 6, Done = 252 reports 50 percent, while 250
// reports nothing.
void TRLData::Progress(int64_t Done) const {
  if (OnPercentDone && Done % FFeedbkStep == 0)
    OnPercentDone(const_cast<TRLData*>(this),
                  static_cast<int32_t>(std::min<int64_t>(Done * 100 / FFeedbkNumCells, 100)));
}

// Builds the copied array in a local pointer and swaps it in near the end, so the old texts stay
// in place if copying them fails. A source of another class is left to the base class.
void TRLData::Assign(const TPersistent* Source) {
  detail::Entry(this, [&] {
    const auto* src = dynamic_cast<const TRLData*>(Source);
    if (!src) {
      TComponent::Assign(Source);
      return;
    }
    if (src == this) return;
    std::unique_ptr<TStringArray> s;
    try {
      // The pools byte for byte: texts, attributes and the sort order as they are.
      const TStringArray& from = *src->FStrings;
      s = NewStrings(from.AllocRowsBy());
      if (src->FNrOfRows > 0) {
        detail::Resizing(this, [&] { s->Assign(&from); });
      } else {
        // The hidden row 1 stays behind: an empty table of the same columns.
        if (!s->Resize(from.NrOfColumns(), 1)) NoMemory();
        for (int32_t c = 1; c <= from.NrOfColumns(); ++c) s->SetColAttrib(c, from.ColAttrib(c));
      }
      // The new array keeps no change or percent handler, whatever the copy may have brought
      // along.
      s->OnChange = nullptr;
      s->OnPercentDone = nullptr;
      FColName = src->FColName;
      FColumnFormat = src->FColumnFormat;
      FColButMode = src->FColButMode;
    } catch (const std::bad_alloc&) {
      NoMemory();
    }
    FNrOfCols = src->FNrOfCols;
    FNrOfRows = src->FNrOfRows;
    FSortColumn = src->FSortColumn;
    FSortColumnSec = src->FSortColumnSec;
    FSortOrder = src->FSortOrder;
    FSortToggle = src->FSortToggle;
    FComment = src->FComment;
    FCommonHeader = src->FCommonHeader;
    OnBeforeSortExchange = src->OnBeforeSortExchange;
    FDataID = src->FDataID;
    FStrings = std::move(s);
    // The relay must point to this object and its own handler, so it is set after the new array
    // has been moved in.
    ConnectStrings();
    UpdateFeedback();
  });
}

// Turns the call round, so that copying between two tables is done in Assign alone. Other targets
// go to the base class.
void TRLData::AssignTo(TPersistent* Dest) const {
  detail::Entry(this, [&] {
    if (auto* d = dynamic_cast<TRLData*>(Dest)) {
      d->Assign(this);
      return;
    }
    TComponent::AssignTo(Dest);
  });
}

// ---- sizes --------------------------------------------------------------------------------

void TRLData::SetNrRows(int32_t n) {
  detail::Entry(this, [&] {
    n = std::max(n, 0);
    // The array is not shrunk below one row. A table with zero rows therefore still has a hidden
    // row 1 behind it, and only FNrOfRows tells that it is empty.
    if (!FStrings->Resize(std::max(FNrOfCols, 1), std::max(n, 1))) NoMemory();
    if (n == 0)
      for (int32_t c = 0; c <= FNrOfCols; ++c) SetElem(c, 1, {});
    FNrOfRows = n;
    UpdateFeedback();
  });
}

void TRLData::SetNrCols(int32_t n) {
  detail::Entry(this, [&] {
    n = std::max(n, 1);
    if (!FStrings->Resize(n, std::max(FNrOfRows, 1))) NoMemory();
    // The old size is taken from the vector, not from FNrOfCols. After RemoveColumn has taken the
    // last column the vectors are empty, so column 1 gets its "C-1" name again. Growing from 2 to
    // 4 names only "C-3" and "C-4".
    const auto old = static_cast<int32_t>(FColName.size());
    try {
      FColName.resize(static_cast<size_t>(n));
      FColumnFormat.resize(static_cast<size_t>(n));
      FColButMode.resize(static_cast<size_t>(n), cmNone);
    } catch (const std::bad_alloc&) {
      NoMemory();
    }
    for (int32_t c = old + 1; c <= n; ++c) FColName[static_cast<size_t>(c - 1)] = DefaultName(c);
    FNrOfCols = n;
    UpdateFeedback();
  });
}

void TRLData::SetCommonHeader(const std::string& s) {
  if (s != FCommonHeader) FCommonHeader = s;
}

// ---- cells --------------------------------------------------------------------------------

std::string TRLData::Stored(int32_t ACol, int32_t ARow) const {
  return InRange(ACol, ARow) ? FStrings->Elem(ACol, ARow) : std::string();
}

// Writes the raw text: for a check column the caller has to supply the mark as first character.
// Cells out of range are ignored.
void TRLData::SetStored(int32_t ACol, int32_t ARow, std::string_view S) {
  if (InRange(ACol, ARow)) FStrings->SetElem(ACol, ARow, S);
}

std::string TRLData::GetElem(int32_t ACol, int32_t ARow) const {
  std::string s = Stored(ACol, ARow);
  if (!s.empty() && IsCheckCol(ACol)) s.erase(0, 1);
  return s;
}

// Replaces the text but keeps the mark of a check column: "Xold" set to "new" becomes "Xnew". An
// empty cell gets a space, meaning unchecked, in front.
void TRLData::SetElem(int32_t ACol, int32_t ARow, std::string_view Value) {
  if (!InRange(ACol, ARow)) return;
  if (!IsCheckCol(ACol)) {
    FStrings->SetElem(ACol, ARow, Value);
    return;
  }
  const std::string old = FStrings->Elem(ACol, ARow);
  std::string s(1, old.empty() ? ' ' : old[0]);
  s += Value;
  FStrings->SetElem(ACol, ARow, s);
}

bool TRLData::GetElemChecked(int32_t ACol, int32_t ARow) const {
  if (!IsCheckCol(ACol)) return false;
  const std::string s = Stored(ACol, ARow);
  // Any first character other than a space counts as checked; an empty cell is unchecked.
  return !s.empty() && s[0] != ' ';
}

// Checks neither the range nor the check mode. In a column without check marks it would overwrite
// the first character of the text, so callers must test the mode first.
void TRLData::SetMark(int32_t ACol, int32_t ARow, bool Checked) {
  std::string s = FStrings->Elem(ACol, ARow);
  if (s.empty()) s = " ";
  s[0] = Checked ? 'X' : ' ';
  FStrings->SetElem(ACol, ARow, s);
}

void TRLData::SetElemChecked(int32_t ACol, int32_t ARow, bool Value) {
  if (!InRange(ACol, ARow) || !IsCheckCol(ACol)) return;
  // Clearing the whole column first keeps at most one mark in a radio column. It also happens when
  // Value is false, and disabled rows are cleared as well.
  if (GetColCheckMode(ACol) == cmRadio) SetAllCheckmarksOfColIntern(ACol, false, false);
  SetMark(ACol, ARow, Value);
}

namespace {

// Reads a stored cell as a number after removing the mark and the surrounding blanks. A comma is
// taken as decimal point, so "3,5" gives 3.5. An empty cell counts as 0; other unreadable text
// raises an error that names the cell and quotes the raw text, mark included.
double CellNumber(const std::string& Stored, bool CheckCol, int32_t ACol, int32_t ARow,
                  std::string_view ClassName) {
  std::string_view v = Stored;
  if (CheckCol && !v.empty()) v.remove_prefix(1);
  const std::string t = ReplaceCharInString(StripLTBlanks(v), ',', '.');
  if (t.empty()) return 0;
  Extended x = 0;
  if (!TryStrToFloat(t, x, '.'))
    throw EQELDStructError("Class " + std::string(ClassName) + ": invalid numeric string: [" + std::to_string(ACol) +
                           "," + std::to_string(ARow) + "]: " + Stored);
  return static_cast<double>(x);
}

}  // namespace

double TRLData::GetAsNumber(int32_t ACol, int32_t ARow) const {
  return CellNumber(Stored(ACol, ARow), IsCheckCol(ACol), ACol, ARow, "TRLData");
}

// Reads the cell just as TRLData::GetAsNumber does; only the class name in the error text differs.
double TReportListView::AsNumber(int32_t ACol, int32_t ARow) const {
  return CellNumber(FRLData->Stored(ACol, ARow), FRLData->IsCheckCol(ACol), ACol, ARow, "TReportListView");
}

std::string TRLData::GetCellDefaultValue(int32_t ACol, int32_t ARow) const {
  return detail::DefaultOf(detail::ParseColFormat(GetColumnFormat(ACol)), ARow);
}

// Writes the text into the counted rows and columns, leaving column 0 alone. Check columns keep
// their state, rewritten as 'X' or a space in front of the new text.
void TRLData::Fill(std::string_view s) {
  for (int32_t c = 1; c <= FNrOfCols; ++c) {
    const bool check = IsCheckCol(c);
    for (int32_t r = 1; r <= FNrOfRows; ++r) {
      if (!check) {
        FStrings->SetElem(c, r, s);
        continue;
      }
      std::string t(1, GetElemChecked(c, r) ? 'X' : ' ');
      t += s;
      FStrings->SetElem(c, r, t);
    }
  }
}

// Resets the texts and the column settings, but not FNrOfRows and FNrOfCols. The vectors are
// walked by their own length, so they need not match the column count.
void TRLData::Clear() {
  FStrings->Clear();
  for (int32_t c = 1; c <= static_cast<int32_t>(FColName.size()); ++c) {
    FColName[static_cast<size_t>(c - 1)] = DefaultName(c);
    FColumnFormat[static_cast<size_t>(c - 1)].clear();
    FColButMode[static_cast<size_t>(c - 1)] = cmNone;
  }
}

// ---- columns ------------------------------------------------------------------------------

std::string TRLData::GetColName(int32_t ColNr) const {
  return ColNr >= 1 && ColNr <= FNrOfCols ? FColName[static_cast<size_t>(ColNr - 1)] : std::string();
}

// Names longer than rlMaxNameLength are cut, and a column number out of range is ignored.
void TRLData::SetColName(int32_t ColNr, const std::string& HLine) {
  if (ColNr >= 1 && ColNr <= FNrOfCols)
    FColName[static_cast<size_t>(ColNr - 1)] = std::string(Utf8Head(HLine, rlMaxNameLength));
}

std::string TRLData::GetColumnFormat(int32_t ColNr) const {
  return ColNr >= 1 && ColNr <= FNrOfCols ? FColumnFormat[static_cast<size_t>(ColNr - 1)] : std::string();
}

void TRLData::SetColumnFormat(int32_t ColNr, const std::string& DefValue) {
  if (ColNr >= 1 && ColNr <= FNrOfCols)
    FColumnFormat[static_cast<size_t>(ColNr - 1)] = std::string(Utf8Head(DefValue, rlMaxFormatLength));
}

TCheckMode TRLData::GetColCheckMode(int32_t ColNr) const {
  return ColNr >= 1 && ColNr <= FNrOfCols ? FColButMode[static_cast<size_t>(ColNr - 1)] : cmNone;
}

// Converts the stored texts along with the mode, since check columns carry a mark in front.
// Turning checks on makes "abc" into " abc", turning them off removes the first character again. A
// change from box to radio clears the marks, as several may be set; radio to box leaves the texts
// alone.
void TRLData::SetColCheckMode(int32_t ColNr, TCheckMode Value) {
  if (ColNr < 1 || ColNr > FNrOfCols) return;
  TCheckMode& mode = FColButMode[static_cast<size_t>(ColNr - 1)];
  if (mode == Value) return;
  const TCheckMode old = mode;
  // The conversion is no change of the contents: no OnChange.
  TNotifyEvent saved = std::move(FStrings->OnChange);
  // Moving from a handler does not guarantee that it is left empty, so it is cleared explicitly.
  FStrings->OnChange = nullptr;
  // The destructor puts the handler back on leaving the function, also when a cell assignment
  // throws.
  struct TReconnect {
    TStringArray* S;
    TNotifyEvent& E;
    ~TReconnect() { S->OnChange = std::move(E); }
  } reconnect{FStrings.get(), saved};
  for (int32_t r = 1; r <= FNrOfRows; ++r) {
    std::string s = FStrings->Elem(ColNr, r);
    if (old == cmNone) {
      if (!s.empty()) FStrings->SetElem(ColNr, r, " " + s);
    } else if (Value == cmNone) {
      if (!s.empty()) FStrings->SetElem(ColNr, r, std::string_view(s).substr(1));
    } else if (Value == cmRadio && !s.empty() && s[0] != ' ') {
      s[0] = ' ';
      FStrings->SetElem(ColNr, r, s);
    }
  }
  mode = Value;
}

// Searches from right to left, ignoring case, so the rightmost of several matching columns wins.
// With PartialMatch an empty Head is found in any name and returns the last column. The result is
// -1 if nothing matches.
int32_t TRLData::ColumnIndex(const std::string& Head, bool PartialMatch) const {
  const std::string h = LowerCase(Head);
  for (int32_t c = FNrOfCols; c >= 1; --c) {
    const std::string n = LowerCase(FColName[static_cast<size_t>(c - 1)]);
    if (PartialMatch ? n.find(h) != std::string::npos : n == h) return c;
  }
  return -1;
}

// ---- structure ----------------------------------------------------------------------------

void TRLData::InsertColumn(int32_t c) {
  detail::Entry(this, [&] {
    if (c < 1 || c > FNrOfCols) return;
    detail::Resizing(this, [&] { FStrings->InsertColumn(c); });
    // A failed insertion shows only in the array's column count. It is tested before the names,
    // formats and modes move, which keeps them in step with the array.
    if (FStrings->NrOfColumns() != FNrOfCols + 1) NoMemory();
    const auto at = static_cast<ptrdiff_t>(c - 1);
    // An inserted column has an empty name, unlike those added by SetNrCols.
    FColName.insert(FColName.begin() + at, std::string());
    FColumnFormat.insert(FColumnFormat.begin() + at, std::string());
    FColButMode.insert(FColButMode.begin() + at, cmNone);
    ++FNrOfCols;
    UpdateFeedback();
  });
}

void TRLData::RemoveColumn(int32_t c) {
  if (c < 1 || c > FNrOfCols) return;
  FStrings->CommitSorting();
  if (FNrOfCols >= 2) {
    FStrings->RemoveColumn(c);
    const auto at = static_cast<ptrdiff_t>(c - 1);
    FColName.erase(FColName.begin() + at);
    FColumnFormat.erase(FColumnFormat.begin() + at);
    FColButMode.erase(FColButMode.begin() + at);
    --FNrOfCols;
  } else {
    // The array must keep one column, so the last one is emptied rather than removed. The three
    // vectors are cleared and the count drops to 0.
    for (int32_t r = 1; r <= FNrOfRows; ++r) FStrings->SetElem(1, r, {});
    FColName.clear();
    FColumnFormat.clear();
    FColButMode.clear();
    FNrOfCols = 0;
  }
  UpdateFeedback();
}

// Like InsertColumn, this needs an existing row as position and cannot append; SetNrRows does
// that.
void TRLData::InsertRow(int32_t r) {
  detail::Entry(this, [&] {
    if (r < 1 || r > FNrOfRows) return;
    FStrings->CommitSorting();
    detail::Resizing(this, [&] { FStrings->InsertRow(r); });
    if (FStrings->NrOfRows() != FNrOfRows + 1) NoMemory();
    ++FNrOfRows;
    UpdateFeedback();
  });
}

void TRLData::RemoveRow(int32_t r) {
  if (r < 1 || r > FNrOfRows) return;
  FStrings->CommitSorting();
  if (FNrOfRows >= 2) {
    FStrings->RemoveRow(r);
    --FNrOfRows;
  } else {
    // With a single row left, r is 1. Its texts are emptied, column 0 included, and it stays
    // behind as the hidden row.
    for (int32_t c = 0; c <= FNrOfCols; ++c) FStrings->SetElem(c, r, {});
    FNrOfRows = 0;
  }
  UpdateFeedback();
}

void TRLData::RemoveEmptyRows() {
  detail::Entry(this, [&] {
    // One pass that keeps the filled rows in their order: what removing the
    // empty ones one by one from the bottom gives, without moving every row
    // below each of them.
    auto empty = [&](int32_t r) {
      for (int32_t c = 0; c <= FNrOfCols; ++c)
        if (!GetElem(c, r).empty()) return false;
      return true;
    };
    int32_t keep = 0;
    std::vector<int32_t> kept;
    for (int32_t r = 1; r <= FNrOfRows; ++r)
      if (!empty(r)) kept.push_back(r);
    // With nothing to remove, the method returns before CommitSorting and leaves the sorting as it
    // is.
    if (static_cast<int32_t>(kept.size()) == FNrOfRows) return;
    FStrings->CommitSorting();
    for (int32_t r : kept) {
      ++keep;
      // The kept rows come in ascending order and keep is not above r, so a copy does not
      // overwrite a row that is still to be read. With row 2 of 4 empty, 3 goes to 2 and 4 to 3,
      // and the Resize below cuts off the last row.
      if (r != keep) detail::Resizing(this, [&] { FStrings->CopyRow(r, keep); });
    }
    if (keep == 0) {
      // The last row left is emptied, its attribute kept.
      for (int32_t c = 0; c <= FNrOfCols; ++c) FStrings->SetElem(c, 1, {});
    }
    if (!FStrings->Resize(std::max(FNrOfCols, 1), std::max(keep, 1))) NoMemory();
    FNrOfRows = keep;
    UpdateFeedback();
  });
}

void TRLData::CopyRow(int32_t Source, int32_t Target) {
  if (Source < 1 || Source > FNrOfRows || Target < 1 || Target > FNrOfRows) return;
  FStrings->CopyRow(Source, Target);
}

// ---- check marks --------------------------------------------------------------------------

void TRLData::SetAllCheckmarksOfCol(int32_t Column, bool Checked) {
  const TCheckMode m = GetColCheckMode(Column);
  // A radio column accepts only the clearing of its marks, because checking all rows would break
  // the rule of a single mark.
  if (m == cmBox || (m == cmRadio && !Checked)) SetAllCheckmarksOfColIntern(Column, Checked, false);
}

void TRLData::InvertAllCheckmarksOfCol(int32_t Column) { InvertAllCheckmarksOfColIntern(Column, false); }

// Tests the range but not the check mode, which is up to the caller because SetMark writes to the
// first character of the text.
void TRLData::SetAllCheckmarksOfColIntern(int32_t Column, bool Checked, bool AffectEnabledRowsOnly) {
  if (Column < 1 || Column > FNrOfCols) return;
  for (int32_t r = 1; r <= FNrOfRows; ++r) {
    if (AffectEnabledRowsOnly && (FStrings->RowAttrib(r) & rlRowDisabled)) continue;
    SetMark(Column, r, Checked);
  }
}

void TRLData::InvertAllCheckmarksOfColIntern(int32_t Column, bool AffectEnabledRowsOnly) {
  // Radio columns are left out, since inverting them could set several marks at once.
  if (GetColCheckMode(Column) != cmBox) return;
  for (int32_t r = 1; r <= FNrOfRows; ++r) {
    if (AffectEnabledRowsOnly && (FStrings->RowAttrib(r) & rlRowDisabled)) continue;
    const std::string s = FStrings->Elem(Column, r);
    // An empty cell counts as unchecked and so becomes checked.
    SetMark(Column, r, s.empty() || s[0] != 'X');
  }
}

int32_t TRLData::CountCheckedElemsInCol(int32_t Column) const {
  int32_t n = 0;
  if (IsCheckCol(Column))
    for (int32_t r = 1; r <= FNrOfRows; ++r) n += GetElemChecked(Column, r);
  return n;
}

int32_t TRLData::CountCheckedElemsInRow(int32_t Row) const {
  int32_t n = 0;
  for (int32_t c = 1; c <= FNrOfCols; ++c) n += GetElemChecked(c, Row);
  return n;
}

// Rows start at 1, so 0 can stand for no checked cell and for a column without check marks.
int32_t TRLData::FirstCheckedElemInCol(int32_t ColNr) const {
  if (IsCheckCol(ColNr))
    for (int32_t r = 1; r <= FNrOfRows; ++r)
      if (GetElemChecked(ColNr, r)) return r;
  return 0;
}

int32_t TRLData::FirstCheckedElemInRow(int32_t RowNr) const {
  for (int32_t c = 1; c <= FNrOfCols; ++c)
    if (GetElemChecked(c, RowNr)) return c;
  return 0;
}

// ---- sorting ------------------------------------------------------------------------------

void TRLData::Sort(int32_t Col, int32_t ColSec, bool Ascending) {
  FSortColumn = Col;
  FSortColumnSec = ColSec;
  FSortOrder = Ascending;
  // A relay without a handler rewrites nothing: the texts are the keys.
  const TBeforeSortExchgEvent& hook = FStrings->OnBeforeSortExchange;
  // target returns null if the hook is something other than the relay, and such a hook is passed
  // on unchanged. Only a relay whose handler is unset gets replaced by an empty event.
  const auto* relay = hook.target<detail::TSortKeyRelay>();
  FStrings->SortKeysOnce(Col, ColSec, Ascending, relay && !*relay->Handler ? TBeforeSortExchgEvent() : hook);
}

// A value of -1 means that no sort column is set. FSortOrder keeps the last direction.
void TRLData::UnSort() {
  FSortColumn = -1;
  FSortColumnSec = -1;
  FStrings->UnSort();
}

// Without a handler OutString is left as the caller set it.
void TRLData::BeforeSortExchange(TObject*, const std::string& InString, std::string& OutString) {
  if (OnBeforeSortExchange) OnBeforeSortExchange(this, InString, OutString);
}

void TRLData::BeforeHTMLExport(std::string& Text, int32_t Col, int32_t Row) {
  if (OnBeforeHTMLExport) OnBeforeHTMLExport(this, Text, Col, Row);
}

}  // namespace qel
