// The report list: TRLData, a table of short texts with a name, a format and
// a check mode per column, a selection and a disabled bit per row and a sort
// order that rearranges the rows without moving them; and TReportListView,
// the grid control that shows it with an optional common header, column
// headers that sort on a click, check boxes and radio buttons, hidden
// passwords, row selection, an in-place editor and a modal row editor.
//
// Cells
// - Column 0 (hidden, plain text) and columns 1..NrOfColumns, rows
//   1..NrOfRows, each at most 255 bytes (longer texts are cut, never inside
//   a UTF-8 sequence).  Rows are addressed in the current sort order.
// - A check column (cmBox, cmRadio) stores a check character in front of the
//   text: "X" checked, a blank unchecked; any first character but a blank
//   reads as checked and an empty cell as unchecked.  Elem reads and writes
//   the text after it.
// - Row attribute bits: $80 selected, $40 disabled; column attribute bit $80
//   selected.
//
// Column formats: "[kind][width]text", stored as they are (80 bytes at
// most) and read each time a default is asked for (GetCellDefaultValue) or
// the row editor is built.
// - The kind group runs from the first "[" to the first "]" (when that "["
//   stands before it): an optional "#" (the row editor's editor read-only),
//   the kind letter (case matters), then the kind's options.  A format
//   without "]" is kind s whose text is the whole format; one whose first
//   "]" has no "[" before it is kind s too.  "[]" and "[#]" have no kind.
// - The width group is the text after the kind group up to and including
//   the next "]"; the number after its "[" (read as ScanDecimal reads, so
//   [150] and [150px] both give 150) is the width of the row editor's
//   editor in pixels: 200 when there is no width group or the number is
//   missing, 0 or negative; at most 16384.
// - The text is the rest: the default value, the items or a generator.
//   kind  row editor's editor              default value
//   s     an edit                          the text; with "$pwd$" in it (any
//                                           case) a new password InventPassword(n)
//                                           at every request, n the number after
//                                           the text's first five characters
//   c     a combo box, free text           the first item (the text up to the
//   l     a combo box, its items only      first "|"); items separated by "|",
//                                           a trailing "|" optional; [c:12] opens
//                                           12 lines
//   d     a date picker                    the text, a date in the pattern
//   e f   a numeric edit (TNumIO) of the   the text; with "rix" in it (any case)
//   h i   format's numbers                 the row number ARow: e and f in fixed
//                                           point with n decimals (strff(ARow, 1,
//                                           n): e too, not exponential), h as its
//                                           lowest n hexadecimal digits (Hex, n
//                                           from 1 to 8), i as its lowest n
//                                           decimal digits with leading zeros
//                                           (Decimal, n from 1)
//   other no editor, the label only        empty
//   For "rix", n is the number after the text's first three characters
//   ("rix4": 4; none: 0), or after those of the kind's options when the text
//   holds no "rix" ([irix4]).  For row 12: [irix4] 0012, [hrix2] 0C, [frix2]
//   12.00, [erix] 12, [irix] 2.  Passwords draw from the kernel's random
//   source.
// - d: the kind's options are the date pattern ([ddd.MM.yyyy]: pattern
//   dd.MM.yyyy), read by two routines with different letters.  ScanDateTime
//   reads the cell's text (English names; case matters: MM the month, mm
//   the minutes, HH the hour, hh the hour of a 12-hour clock, t and tt a or
//   am; "/" and ":" stand for themselves).  FormatDateTime makes the
//   picker's text and the text written back (case ignored: m and mm the
//   month, the minutes only right after an hour; n and nn the minutes; t
//   and tt the short and the long time; "/" and ":" the separators of
//   FormatSettings, whose names are English unless changed).  Both read d
//   to dddd, M to MMMM, yy, yyyy, H, HH, s, ss and mm right after an hour
//   alike (dd.MM.yyyy HH:mm:ss); yyyy-mm-dd
//   is read with minutes where the month stands, hh:mm tt is written as a
//   24-hour time followed by the long time, and d/M/yy is written with the
//   date separator of FormatSettings.
//
// Texts and files
// - CopyToClipBoard: the visible texts of a range as aligned columns, tab
//   separated or with any separator; lines end with LF.
// - CSV (ExportCSV, ImportCSV): visible texts; lines end with CR LF; fields
//   holding the delimiter, a quote, CR or LF or outer blanks are quoted with
//   inner quotes doubled; a line of a single empty field is written "".
//   Import reads such files and also LF and CR line ends, quotes inside
//   unquoted fields and text after a closing quote (as Python's csv does).
// - XML (WriteToXMLStream, SaveAsXMLFile, ...): the root line
//   <replist sig="Qelvantor" vers="1.0" id="..."> (CheckIfValidReplist
//   recognises it), then numcols, numrows, commonheader, comment, colname,
//   columnformat and checkedcolumn ("box" or "radio") per column and a cell
//   element (col, row) for every non-empty cell with its stored text, in the
//   order of the sorted list.  & < > " ' are written as entities and CR as
//   the character reference &#13;, so any XML reader gets every text back
//   as it was; only a text that XML 1.0 cannot hold at all (control
//   characters other than tab, LF and CR, bytes that are no UTF-8, U+FFFE,
//   U+FFFF) is written in Base64 with enc="base64".  The readers take both,
//   and character references (&#N;, &#xH;) of any character XML holds.  The
//   row attributes (selection, disabled) are not stored.
// - HTML (ExportHTMLTable): a page whose title is the common header, with a
//   table of the visible texts, every text and class name escaped.
// - The view's copies and files write "******" for the non-empty cells of
//   password columns (ColumnIsPwd) unless ExportPasswords is set.
//
// Results of the file routines: ImportCSV the number of rows read, or with
// the list unchanged -1 (no file), -2 (no data), -3 (more cells than the
// file's size can describe), -4 (a quote not closed), -5 (a NUL byte: not a
// text file).  ExportCSV the number of rows written, -1 (file not written),
// -2 (csvUnknown), -3 (a text holds a NUL byte; nothing written).
// LoadLinesFromFile the number of lines read, -1 (no file), -2 (Column or
// FirstRow outside the list), -5 (not a text file).  The XML readers True
// on success; False, with the list unchanged, when no root of that id
// follows or the element is cut off or malformed (counts missing, cells
// outside them, a declared size beyond 64 cells per byte of the element plus
// 65536, bad Base64).  ExportHTMLTable True, False when the file cannot be
// written.  Ranges follow the library's rule: (0, 0) is everything, bounds
// are clamped and swapped when reversed.
//
// Units: pixels.  Colours are TColor values.
// Failures: indices outside the list are ignored (reads give "", 0 or
// False).  EQELRLDataError / EQELRepListError "Component "<Name>": not
// enough memory on heap" when a size cannot be taken (the counts stay as
// they were; the routines that set the counts, insert rows and columns,
// remove the empty rows or Assign hold the thread's cancellation off for
// their call); EQELDStructError "Class TRLData: invalid numeric string:
// [c,r]: <text>" from AsNumber (the view says "Class TReportListView").
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: one owner at a time; the view on the user-interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qel/core/Qel_dstruct.h"
#include "qel/core/Qel_qelbase.h"
#include "qel/platform/Buttons.h"
#include "qel/platform/Forms.h"
#include "qel/platform/Grids.h"
#include "qel/platform/TextFile.h"

namespace qel {

QEL_DECLARE_EXCEPTION(EQELRLDataError, EQELError);
QEL_DECLARE_EXCEPTION(EQELRepListError, EQELError);

enum TCheckMode : uint8_t { cmNone, cmBox, cmRadio };
enum TFilterMode : uint8_t { fmSimple, fmBoolean, fmGrep };

// The element names of the report-list XML file (scoped: other units have an
// xmlInvalid, xmlCell and xmlComment of their own).
enum class TRepListXmlTag : uint8_t {
  xmlNumCols, xmlNumRows, xmlColName, xmlCheckedColumn, xmlCommonHd, xmlColumnFormat, xmlCell, xmlComment,
  xmlEndReplist, xmlInvalid
};
inline constexpr std::array<std::string_view, 10> RepListXmlTags{
    "numcols", "numrows", "colname", "checkedcolumn", "commonheader", "columnformat", "cell", "comment",
    "/replist", "invalidtag"};

constexpr uint8_t rlRowSelected = 0x80;
constexpr uint8_t rlRowDisabled = 0x40;
constexpr uint8_t rlColSelected = 0x80;
constexpr int32_t rlMaxNameLength = 50;
constexpr int32_t rlMaxFormatLength = 80;
constexpr int32_t rlMaxCellLength = 255;

using TBeforeHTMLExportEvent = std::function<void(TObject* Sender, std::string& Text, int32_t Col, int32_t Row)>;
using TCheckStateChangeEvent = std::function<void(TObject* Sender, bool& State, int32_t Col, int32_t Row)>;
using TRequestEditFormatEvent = std::function<void(TObject* Sender, int32_t Col, int32_t Row, std::string& Format)>;
using TBeforeFilterEvent =
    std::function<void(TObject* Sender, int32_t Row, bool& Found, TLogicOp& CombineWithInternalSearch)>;
using TRenderCellEvent =
    std::function<void(TObject* Sender, int32_t ACol, int32_t ARow, TColor& PenColor, TColor& BrushColor,
                       TColor& FontColor, TFontStyles& FontStyles, std::string& Text)>;
using TReadCellEvent = std::function<void(TObject* Sender, int32_t ACol, int32_t ARow, std::string& Text)>;
using TCursorKeyActionEvent = std::function<void(TObject* Sender, uint16_t Key)>;

// Whether the text file (or the stream, from its position, line by line up to
// LF) holds a line with "<replist", the word "qelvantor" (any case) and, when
// DataID is not empty, an id="..." whose value (entities decoded, outer
// blanks removed) equals DataID (outer blanks removed), case ignored.  The
// file form raises EInOutError when the file cannot be opened or read; the
// stream is left after the last line read.
bool CheckIfValidReplist(const std::string& FName, const std::string& DataID);
bool CheckIfValidReplist(TStream& InStream, const std::string& DataID);

class TReportListView;
class TLabel;

// ---- TRLData ----------------------------------------------------------------------------

class TRLData : public TComponent {
 public:
  // 1 column "C-1", 0 rows, common header "Qel Report Listview", not sorted.
  explicit TRLData(TComponent* AOwner);
  ~TRLData() override;
  // From a TRLData: sizes, texts, row and column attributes, the sort order
  // and state, names, formats, check modes, Comment, CommonHeader, DataID and
  // OnBeforeSortExchange (not OnBeforeHTMLExport, OnPercentDone, owner,
  // name).  Of a list without rows nothing of the string table's hidden row
  // 1 (check characters, column 0, attribute byte) is copied.  The string
  // table is replaced by a new one.
  void Assign(const TPersistent* Source) override;

  // The cell store; Assign replaces it.  Its OnBeforeSortExchange relays to
  // this object's (the view replaces that with its own relay).
  TStringArray* Strings() const { return FStrings.get(); }

  int32_t NrOfColumns() const { return FNrOfCols; }
  // n below 1 becomes 1; new columns are named "C-k", without format, cmNone.
  void SetNrCols(int32_t n);
  void SetNrOfColumns(int32_t n) { SetNrCols(n); }
  int32_t NrOfRows() const { return FNrOfRows; }
  // n below 0 becomes 0; new rows are empty; the rows return to the stored
  // order when the count changes.  0 empties row 1 (check characters stay).
  void SetNrRows(int32_t n);
  void SetNrOfRows(int32_t n) { SetNrRows(n); }
  const std::string& CommonHeader() const { return FCommonHeader; }
  void SetCommonHeader(const std::string& s);
  const std::string& Comment() const { return FComment; }
  void SetComment(const std::string& Value) { FComment = Value; }
  const std::string& DataID() const { return FDataID; }
  void SetDataID(const std::string& Value) { FDataID = Value; }
  int32_t LastSortColumn() const { return FSortColumn; }
  int32_t SecondarySortColumn() const { return FSortColumnSec; }
  // Only the view's SecondarySortColumn setter uses it (-1..NrOfColumns).
  void SetSecondarySortColumn(int32_t Value) { FSortColumnSec = Value; }
  bool LastSortOrder() const { return FSortOrder; }

  // -- cells (ACol 0..NrOfColumns, ARow 1..NrOfRows) --
  std::string Elem(int32_t ACol, int32_t ARow) const { return GetElem(ACol, ARow); }
  void SetElem(int32_t ACol, int32_t ARow, std::string_view Value);
  std::string GetElem(int32_t ACol, int32_t ARow) const;
  bool ElemChecked(int32_t ACol, int32_t ARow) const { return GetElemChecked(ACol, ARow); }
  bool GetElemChecked(int32_t ACol, int32_t ARow) const;
  void SetElemChecked(int32_t ACol, int32_t ARow, bool Value);
  double AsNumber(int32_t ACol, int32_t ARow) const { return GetAsNumber(ACol, ARow); }
  double GetAsNumber(int32_t ACol, int32_t ARow) const;
  // The default of a cell by its column's format (see Column formats at the
  // top: the first item of c and l, the text of d, the row number of e f h
  // i with "rix", a new password of s with "$pwd$", else the text; empty for
  // other kinds, "[]" and "[#]").  ARow need not exist.
  std::string DefaultValue(int32_t ACol, int32_t ARow) const { return GetCellDefaultValue(ACol, ARow); }
  std::string GetCellDefaultValue(int32_t ACol, int32_t ARow) const;
  // Every cell of columns 1..NrOfColumns; check columns keep their marks.
  void Fill(std::string_view s);
  // Empties every cell (column 0 too), sort order, attributes; names "C-k",
  // no formats, cmNone.  Counts and LastSortColumn stay.
  void Clear();

  // -- columns (ColNr 1..NrOfColumns) --
  std::string Header(int32_t ColNr) const { return GetColName(ColNr); }
  void SetHeader(int32_t ColNr, const std::string& Name) { SetColName(ColNr, Name); }
  std::string GetColName(int32_t ColNr) const;
  void SetColName(int32_t ColNr, const std::string& HLine);  // cut to 50 bytes
  std::string ColumnFormat(int32_t ColNr) const { return GetColumnFormat(ColNr); }
  std::string GetColumnFormat(int32_t ColNr) const;
  void SetColumnFormat(int32_t ColNr, const std::string& DefValue);  // cut to 80 bytes
  TCheckMode ColumnCheckMode(int32_t ColNr) const { return GetColCheckMode(ColNr); }
  TCheckMode GetColCheckMode(int32_t ColNr) const;
  // Converts the column's cells (blank in front, first character off, marks
  // cleared) without firing the string table's OnChange.
  void SetColCheckMode(int32_t ColNr, TCheckMode Value);
  void SetColumnCheckMode(int32_t ColNr, TCheckMode Value) { SetColCheckMode(ColNr, Value); }
  bool IsCheckedColumn(int32_t ColNr) const { return GetCheckedCol(ColNr); }
  bool GetCheckedCol(int32_t ColNr) const { return GetColCheckMode(ColNr) == cmBox; }
  void SetCheckedCol(int32_t ColNr, bool Value) { SetColCheckMode(ColNr, Value ? cmBox : cmNone); }
  void SetIsCheckedColumn(int32_t ColNr, bool Value) { SetCheckedCol(ColNr, Value); }
  // The highest column whose name equals Head (contains it with
  // PartialMatch), ASCII case ignored; -1 when none.
  int32_t ColumnIndex(const std::string& Head, bool PartialMatch) const;

  // -- structure --
  // An empty column before c (1..NrOfColumns).
  void InsertColumn(int32_t c);
  // Removes column c; the only column is emptied and NrOfColumns becomes 0.
  void RemoveColumn(int32_t c);
  // An empty row before r (1..NrOfRows).
  void InsertRow(int32_t r);
  // Removes row r; the only row is emptied (its attribute stays), NrOfRows 0.
  void RemoveRow(int32_t r);
  // Removes the rows whose visible texts (column 0 too) are all empty.
  void RemoveEmptyRows();
  // Stored texts and attribute of row Source into row Target.
  void CopyRow(int32_t Source, int32_t Target);

  // -- check marks --
  // cmBox: sets or clears every mark; cmRadio: only clears; cmNone: nothing.
  void SetAllCheckmarksOfCol(int32_t Column, bool Checked);
  // cmBox only.
  void InvertAllCheckmarksOfCol(int32_t Column);
  // The same per row (the first one for any check mode), leaving disabled
  // rows alone when AffectEnabledRowsOnly.
  void SetAllCheckmarksOfColIntern(int32_t Column, bool Checked, bool AffectEnabledRowsOnly);
  void InvertAllCheckmarksOfColIntern(int32_t Column, bool AffectEnabledRowsOnly);
  int32_t CountCheckedElemsInCol(int32_t Column) const;
  int32_t CountCheckedElemsInRow(int32_t Row) const;
  int32_t FirstCheckedElemInCol(int32_t ColNr) const;
  int32_t FirstCheckedElemInRow(int32_t RowNr) const;

  // -- sorting --
  // Orders the rows by the stored texts of Col (check character included),
  // ties by ColSec when it is 1 or more.  Texts, not numbers, are compared:
  // byte by byte with A-Z folded to a-z, a proper prefix first, so "10"
  // comes before "9".  To sort by a number, let OnBeforeSortExchange rewrite
  // each key into a text that compares as the number does (a fixed-point
  // text padded with zeros to one width, say).  The handler is asked once
  // per row and key, for Col in every row and then for ColSec, before any
  // row moves, and its answers are kept for the sort; when it raises, no row
  // has moved.  The order is that of the string table's comb sort, which is
  // not stable: rows of equal keys end where its exchanges leave them (the
  // same for the same starting order).  The string table's OnPercentDone
  // gets 0, a step after each pass and 100; its OnChange fires once.
  // Method: the keys ranked once (a radix sort of their first bytes), then
  // the comb sort's passes over the ranks.
  void Sort(int32_t Col, int32_t ColSec, bool Ascending);
  // Back to the stored order; LastSortColumn -1.
  void UnSort();
  // The relay the constructor puts on the string table.
  void BeforeSortExchange(TObject* Sender, const std::string& InString, std::string& OutString);

  // -- texts and files (see the block at the top) --
  void CopyToClipBoard(int32_t LeftCol, int32_t TopRow, int32_t RightCol, int32_t BottomRow, bool AddHeader,
                       bool UseTabs) const;
  void CopyToClipBoard(int32_t LeftCol, int32_t TopRow, int32_t RightCol, int32_t BottomRow, bool AddHeader,
                       const std::string& Separator) const;
  void CopyToClipBoard(int32_t LeftCol, int32_t TopRow, int32_t RightCol, int32_t BottomRow, bool AddHeader,
                       const char* Separator) const {
    CopyToClipBoard(LeftCol, TopRow, RightCol, BottomRow, AddHeader, std::string(Separator));
  }
  // Fires OnBeforeHTMLExport.
  void BeforeHTMLExport(std::string& Text, int32_t Col, int32_t Row);
  // csvUnknown: the delimiter met most often in the first line (none: one
  // column).  Replaces the cells (column 0 emptied) and the row count; the
  // column count becomes the widest line's; names from the first line with
  // IncludeColHeaders, else "C-k"; formats and check modes of the columns
  // that stay are kept.
  int32_t ImportCSV(const std::string& FName, TCSVDelimiters Delimiter, bool IncludeColHeaders);
  // IncludeCommonHeader: a first line holding the common header as one field.
  int32_t ExportCSV(const std::string& FName, TCSVDelimiters Delimiter, bool IncludeColHeaders,
                    bool IncludeCommonHeader, int32_t FirstCol, int32_t FirstRow, int32_t LastCol,
                    int32_t LastRow) const;
  // The lines of a text file into column Column (0..NrOfColumns) from row
  // FirstRow (1..NrOfRows + 1) on; the list grows as needed.
  int32_t LoadLinesFromFile(int32_t Column, int32_t FirstRow, const std::string& FName);
  // The first report list of that id (any id when DataID is empty) in the
  // text, from the stream's position (left after its end) or the file.
  bool ReadFromXMLString(const std::string& InString, const std::string& DataID);
  bool ReadFromXMLStream(TStream& InStream, const std::string& DataID);
  bool ReadFromOpenXMLFile(TTextFile& InFile, const std::string& DataID);
  bool LoadFromXMLFile(const std::string& FName, const std::string& DataID);
  // CreateHeader: an XML declaration first.  Write errors raise the
  // platform's stream or input/output errors.
  void WriteToOpenXMLFile(TTextFile& OutFile, bool CreateHeader, const std::string& DataID) const;
  void WriteToXMLStream(TStream& OutStream, bool CreateHeader, const std::string& DataID) const;
  void SaveAsXMLFile(const std::string& FName, const std::string& DataID) const;
  // Columns LoC..HiC (only those listed in ColumnSelection when it is not
  // empty) and rows LoR..HiR; IncludeHeader: a row of column names.  Border,
  // CellSpacing and CellPadding become the table's attributes (negative
  // values leave them out), HeadClass, CellClass and TableClass the class of
  // the th, td and table elements (empty: none).  OnBeforeHTMLExport may
  // change every text (Row 0 for the names); what it leaves is escaped.
  bool ExportHTMLTable(const std::string& FName, int32_t LoC, int32_t LoR, int32_t HiC, int32_t HiR,
                       std::span<const int32_t> ColumnSelection, int32_t Border, int32_t CellSpacing,
                       int32_t Cellpadding, bool IncludeHeader, const std::string& HeadClass,
                       const std::string& CellClass, const std::string& TableClass);

  TBeforeSortExchgEvent OnBeforeSortExchange;
  TBeforeHTMLExportEvent OnBeforeHTMLExport;
  // Progress of the file routines: 0..100 every FeedbackStep cells.
  TOnPercentDoneEvent OnPercentDone;

  int32_t FeedbackNumCells() const { return FFeedbkNumCells; }
  int32_t FeedbackStep() const { return FFeedbkStep; }

 protected:
  void AssignTo(TPersistent* Dest) const override;

 private:
  friend class TReportListView;
  friend struct TRLDataAccess;
  // Texts as the files and copies write them: which columns are masked.
  using TMask = std::vector<bool>;
  std::string ClipText(int32_t LeftCol, int32_t TopRow, int32_t RightCol, int32_t BottomRow, bool AddHeader,
                       bool Pad, std::string_view Separator, const TMask* Mask) const;
  int32_t ExportCSVMasked(const std::string& FName, TCSVDelimiters Delimiter, bool IncludeColHeaders,
                          bool IncludeCommonHeader, int32_t FirstCol, int32_t FirstRow, int32_t LastCol,
                          int32_t LastRow, const TMask* Mask) const;
  std::string XMLText(bool CreateHeader, const std::string& DataID, const TMask* Mask) const;
  bool ExportHTMLMasked(const std::string& FName, int32_t LoC, int32_t LoR, int32_t HiC, int32_t HiR,
                        std::span<const int32_t> ColumnSelection, int32_t Border, int32_t CellSpacing,
                        int32_t Cellpadding, bool IncludeHeader, const std::string& HeadClass,
                        const std::string& CellClass, const std::string& TableClass, const TMask* Mask);
  bool ReadXMLLines(const std::function<bool(std::string&)>& NextLine, const std::string& DataID);

  bool InRange(int32_t ACol, int32_t ARow) const {
    return ACol >= 0 && ACol <= FNrOfCols && ARow >= 1 && ARow <= FNrOfRows;
  }
  bool IsCheckCol(int32_t ACol) const { return GetColCheckMode(ACol) != cmNone; }
  std::string Stored(int32_t ACol, int32_t ARow) const;
  void SetStored(int32_t ACol, int32_t ARow, std::string_view S);
  // The stored text with the check character c in front of the visible part.
  void SetMark(int32_t ACol, int32_t ARow, bool Checked);
  void UpdateFeedback();
  void Progress(int64_t Done) const;
  [[noreturn]] void NoMemory() const;
  void ConnectStrings();
  std::unique_ptr<TStringArray> NewStrings(int32_t AllocRowsBy) const;

  std::string FComment;
  std::vector<std::string> FColName;
  std::vector<std::string> FColumnFormat;
  std::string FCommonHeader = "Qel Report Listview";
  std::vector<TCheckMode> FColButMode;
  int32_t FNrOfCols = 1;
  int32_t FNrOfRows = 0;
  int32_t FSortColumn = -1;
  int32_t FSortColumnSec = -1;
  bool FSortOrder = true;
  std::string FDataID;
  bool FSortToggle = true;
  int32_t FFeedbkNumCells = 1;
  int32_t FFeedbkStep = 1;
  std::unique_ptr<TStringArray> FStrings;
};

// ---- TReportListView ------------------------------------------------------------------
// A draw grid over its own TRLData (FRLData).  Grid rows: the common header
// (when visible), the column headers (when visible), then one row per data
// row (one blank row for an empty list); FixedRows is the number of header
// rows.  Grid column g shows data column ColumnOrder(g + 1).
//
// Mouse: a left press on a column header more than 4 pixels from its
// borders sorts by that column (descending first, then alternating, whatever
// column); a double click within 4 pixels of a border sizes the column left
// of it to its contents.  A press in the left 18 pixels of a check cell
// toggles its mark (a radio cell is always checked, the others of its column
// cleared), unless CheckMarksReadOnly or the row is disabled.  Rows are
// selected by RowSelectMode: 0 none, 1 the clicked row, 2 several (Ctrl
// toggles, or a plain click when UseCtrlForMultiSel is off; Shift extends
// from the anchor; a release right of the last column or below the last row
// clears).  Keys moving the current row select that row in every mode.  The
// wheel only fires OnMouseWheelDown / OnMouseWheelUp.  A double click
// elsewhere fires OnDblClick; when there is one (an application's row
// editor, say), the double click's second press is the handler's alone: it
// toggles no mark, selects nothing and opens no in-place editor.
//
// Painting: setters repaint (through Invalidate) unless SuppressPaint is set;
// every change of a cell or attribute repaints through the string table's
// OnChange.  The drawing follows the cell area's origin (inside the border).
class TReportListView : public TCustomDrawGrid {
 public:
  // 5 columns and 4 rows (the grid's counts), column headers, RowSelectMode 1.
  explicit TReportListView(TComponent* AOwner);
  ~TReportListView() override;
  // From a TReportListView: the settings and events Assign copies (not the
  // empty message, its colour, the disabled colours, header heights,
  // UseCtrlForMultiSel, CheckMarksReadOnly, OnCursorKeyAction, OnReadCell,
  // the grid's own properties), the data and the column settings and order.
  void Assign(const TPersistent* Source) override;

  // The data object (owned).
  TRLData* const FRLData;
  TStringArray* Strings() const { return FRLData->Strings(); }

  // The grid's counts follow the data and the headers (read only here).
  using TCustomGrid::ColCount;
  using TCustomGrid::RowCount;
  using TCustomGrid::FixedCols;
  using TCustomGrid::FixedRows;
  using TCustomGrid::FixedColor;
  using TCustomGrid::DefaultDrawing;
  using TCustomGrid::GridLineWidth;
  using TCustomGrid::SetGridLineWidth;
  using TCustomGrid::Options;
  using TCustomGrid::SetOptions;
  using TCustomGrid::ScrollBars;
  using TCustomGrid::SetScrollBars;
  using TCustomGrid::BorderStyle;
  using TCustomGrid::SetBorderStyle;

  // -- size and structure --
  int32_t NrOfColumns() const { return FRLData->NrOfColumns(); }
  void SetNrCols(int32_t n);
  void SetNrOfColumns(int32_t n) { SetNrCols(n); }
  int32_t NrOfRows() const { return FRLData->NrOfRows(); }
  void SetNrRows(int32_t n);
  void SetNrOfRows(int32_t n) { SetNrRows(n); }
  int32_t AddRow();
  int32_t InsertRow(int32_t r);
  int32_t InsertColumn(int32_t c);
  void RemoveRow(int32_t r);
  void RemoveColumn(int32_t c);
  void RemoveEmptyRows();
  void Fill(std::string_view s);
  void Clear();

  // -- data relays --
  // The data's text, then OnReadCell.
  std::string Elem(int32_t ACol, int32_t ARow) const { return GetElem(ACol, ARow); }
  std::string GetElem(int32_t ACol, int32_t ARow) const;
  void SetElem(int32_t ACol, int32_t ARow, std::string_view Value) { FRLData->SetElem(ACol, ARow, Value); }
  bool ElemChecked(int32_t ACol, int32_t ARow) const { return FRLData->GetElemChecked(ACol, ARow); }
  void SetElemChecked(int32_t ACol, int32_t ARow, bool Value) { FRLData->SetElemChecked(ACol, ARow, Value); }
  double AsNumber(int32_t ACol, int32_t ARow) const;
  std::string DefaultValue(int32_t ACol, int32_t ARow) const { return FRLData->GetCellDefaultValue(ACol, ARow); }
  std::string GetCellDefaultValue(int32_t ACol, int32_t ARow) const { return DefaultValue(ACol, ARow); }
  std::string Header(int32_t ColNr) const { return FRLData->GetColName(ColNr); }
  void SetHeader(int32_t ColNr, const std::string& Value);
  std::string ColumnFormat(int32_t ColNr) const { return FRLData->GetColumnFormat(ColNr); }
  void SetColumnFormat(int32_t ColNr, const std::string& Value);
  TCheckMode ColumnCheckMode(int32_t ColNr) const { return FRLData->GetColCheckMode(ColNr); }
  void SetColumnCheckMode(int32_t ColNr, TCheckMode Value);
  bool IsCheckedColumn(int32_t ColNr) const { return FRLData->GetCheckedCol(ColNr); }
  void SetIsCheckedColumn(int32_t ColNr, bool Value);
  const std::string& Comment() const { return FRLData->Comment(); }
  void SetComment(const std::string& Value) { FRLData->SetComment(Value); }
  const std::string& DataID() const { return FRLData->DataID(); }
  void SetDataID(const std::string& Value) { FRLData->SetDataID(Value); }
  const std::string& CommonHeader() const { return FRLData->CommonHeader(); }
  void SetCommonHeader(const std::string& Value);
  int32_t ColumnIndex(const std::string& Head, bool PartialMatch) const {
    return FRLData->ColumnIndex(Head, PartialMatch);
  }
  // Counts only rows that are not disabled.
  int32_t CountCheckedElemsInCol(int32_t Column) const;
  int32_t CountCheckedElemsInRow(int32_t Row) const { return FRLData->CountCheckedElemsInRow(Row); }
  int32_t FirstCheckedElemInCol(int32_t ColNr) const { return FRLData->FirstCheckedElemInCol(ColNr); }
  int32_t FirstCheckedElemInRow(int32_t RowNr) const { return FRLData->FirstCheckedElemInRow(RowNr); }
  void SetAllCheckmarksOfCol(int32_t Column, bool Checked);
  void SetAllCheckmarksOfCol(int32_t Column, bool Checked, bool AffectEnabledRowsOnly);
  void InvertAllCheckmarksOfCol(int32_t Column);
  void InvertAllCheckmarksOfCol(int32_t Column, bool AffectEnabledRowsOnly);

  // -- selection (rows 1..NrOfRows, columns 1..NrOfColumns) --
  bool RowSelected(int32_t r) const;
  void SetRowSelected(int32_t r, bool Value);
  bool RowEnabled(int32_t r) const;
  void SetRowEnabled(int32_t r, bool Value);
  bool ColumnSelected(int32_t c) const;
  void SetColumnSelected(int32_t c, bool Value);
  void SelectRow(int32_t RowNr);
  void SelectAllRows();
  void DeselectAllRows();
  void EnableAllRows();
  void DisableAllRows();
  void SelectColumn(int32_t ColNr);
  void SelectAllColumns();
  void DeselectAllColumns();
  // The first selected row; 0 when none or when it is disabled.
  int32_t FirstSelectedRow() const;
  int32_t FirstSelectedColumn() const;
  int32_t NumSelectedRows() const;
  int32_t NumSelectedColumns() const;
  int32_t NumEnabledRows() const;
  void CenterScrollAndSelect(int32_t Row);
  int32_t RowSelectMode() const { return FRowSelectMode; }
  void SetRowSelectMode(int32_t m);
  bool UseCtrlForMultiSel() const { return FCtrlForMultiSel; }
  void SetUseCtrlForMultiSel(bool Value) { FCtrlForMultiSel = Value; }

  // -- sorting --
  // The data object's Sort, then a repaint: the stored texts are compared
  // (A-Z folded), so numbers sort as numbers only through the view's
  // OnBeforeSortExchange (Sender: the view), asked once per row and key.
  // With SortEnabled a click on a column header sorts by that column, ties by
  // SecondarySortColumn, the direction changing with every click.
  void Sort(int32_t Col, int32_t ColSec, bool Ascending);
  void UnSort();
  int32_t LastSortColumn() const { return FRLData->LastSortColumn(); }
  bool LastSortOrder() const { return FRLData->LastSortOrder(); }
  int32_t SecondarySortColumn() const { return FRLData->SecondarySortColumn(); }
  void SetSecondarySortColumn(int32_t Value);
  bool SortEnabled() const { return FSortEnabled; }
  void SetSortEnabled(bool Value) { FSortEnabled = Value; }
  // Enabled rows first, each part sorted by SortColumn1, ties by SortColumn2
  // (when 1 or more), ascending or descending, the texts compared as Sort
  // compares them, with its comb sort; the view's OnBeforeSortExchange is
  // asked once per row and key (row by row) before any row moves.
  void SortEnabledState(int32_t SortColumn1, int32_t SortColumn2, bool Ascending);
  // Enables the rows that match FilterExp in the columns FilterColumns (all
  // columns when empty) and disables the others, then SortEnabledState
  // (SortColumn, -1, Ascending).  fmSimple: a column contains the text;
  // fmBoolean: blank-separated words that must all occur in the row's
  // columns, a word with '-' in front must not; fmGrep: TGrep's pattern in a
  // column (a pattern that does not compile matches nothing).  IgnoreCase
  // folds A-Z.  OnBeforeFilter then has the row's say: Found (True at first)
  // OP the match, OP its CombineWithInternalSearch (loAND at first).
  // Returns the number of enabled rows.
  int32_t FilterAndSort(const std::string& FilterExp, std::span<const int32_t> FilterColumns, bool IgnoreCase,
                        TFilterMode FilterMode, int32_t SortColumn, bool Ascending);

  // -- columns --
  TAlignment ColumnAlignment(int32_t ColNr) const;
  void SetColumnAlignment(int32_t ColNr, TAlignment Value);
  bool ColumnEditable(int32_t ColNr) const;
  void SetColumnEditable(int32_t ColNr, bool Value);
  bool ColumnIsPwd(int32_t ColNr) const;
  void SetColumnIsPwd(int32_t ColNr, bool Value);
  // The data column at display position ColNr (0 outside).
  int32_t ColumnOrder(int32_t ColNr) const;
  // Entry i: the data column at display position i + 1; exactly NrOfColumns
  // entries (else False, no change); entries outside the columns are skipped
  // and make the result False.  Any change of the column count makes the
  // order the identity again.
  bool SetColumnOrder(std::span<const int32_t> ColList);
  // Data column Index's width (the grid column showing it); 0 below 1.
  int32_t ColWidths(int32_t Index) const;
  void SetColWidths(int32_t Index, int32_t Value);
  int32_t DetermineMaxColWidth(int32_t ColNr, bool IncludeHeader);
  void AutoColWidth(int32_t ColNr, bool IncludeHeader, int32_t Addon);
  void AutoColWidth(int32_t ColNr, bool IncludeHeader, int32_t Addon, int32_t MaxWidth);
  void ExpandColWidth(int32_t ColIx, int32_t RightMargin);
  void FitAllColWidths(int32_t ExpandColumn, bool IncludeHeader, int32_t Addon, int32_t MaxWidth,
                       int32_t RightMargin);
  int32_t DefaultColWidth() const { return TCustomGrid::DefaultColWidth(); }
  void SetDefaultColWidth(int32_t Value);
  int32_t DefaultRowHeight() const { return TCustomGrid::DefaultRowHeight(); }
  void SetDefaultRowHeight(int32_t Value);
  bool FixedFirstColumn() const { return FFixedColOne; }
  void SetFixedFirstColumn(bool Value);

  // -- headers --
  bool CommonHeaderVisible() const { return FComHdVis; }
  void SetCommonHeaderVisible(bool Value);
  int32_t CommonHeaderHeight() const { return FComHdHgt; }
  void SetCommonHeaderHeight(int32_t Value);  // clamped to 8..127
  TAlignment CommonHeaderAlignment() const { return FHeaderAlignment; }
  void SetCommonHeaderAlignment(TAlignment Value);
  bool ColumnHeadersVisible() const { return FColHdVis; }
  void SetColumnHeadersVisible(bool Value);
  int32_t ColumnHeadersHeight() const { return FColHdHgt; }
  void SetColumnHeadersHeight(int32_t Value);  // clamped to 8..127
  int32_t CountHeadRows() const { return (FComHdVis ? 1 : 0) + (FColHdVis ? 1 : 0); }
  void SetHeaderHeights();

  // -- navigation --
  // 1-based: the first scrolling data column and row in view.
  int32_t LeftCol() const { return TCustomGrid::LeftCol() + 1; }
  void SetLeftCol(int32_t n);
  int32_t TopRow() const { return TCustomGrid::TopRow() - CountHeadRows() + 1; }
  void SetTopRow(int32_t n);
  // X: grid column + 1 (0 outside the cells); Y: the data row, -1 on the
  // column header row, -2 on the common header row, 0 outside.
  TGridCoord MouseCell(int32_t X, int32_t Y) const;

  // -- look --
  TColor ColorText() const { return FColorNormal; }
  void SetColorText(TColor Value) { SetColorField(FColorNormal, Value); }
  TColor ColorBkgdNormal() const { return FRColorNormal; }
  void SetColorBkgdNormal(TColor Value) { SetColorField(FRColorNormal, Value); }
  TColor ColorBkgdShaded() const { return FRColorShaded; }
  void SetColorBkgdShaded(TColor Value) { SetColorField(FRColorShaded, Value); }
  TColor ColorHigh() const { return FHiLgtColor; }
  void SetColorHigh(TColor Value) { SetColorField(FHiLgtColor, Value); }
  TColor ColorHighText() const { return FHiLgtTextColor; }
  void SetColorHighText(TColor Value) { SetColorField(FHiLgtTextColor, Value); }
  TColor ColorSelectedRow() const { return FSelRowColor; }
  void SetColorSelectedRow(TColor Value) { SetColorField(FSelRowColor, Value); }
  TColor ColorSelectedRowText() const { return FSelRowTextColor; }
  void SetColorSelectedRowText(TColor Value) { SetColorField(FSelRowTextColor, Value); }
  TColor ColorSelectedCol() const { return FSelColColor; }
  void SetColorSelectedCol(TColor Value) { SetColorField(FSelColColor, Value); }
  TColor ColorSelectedColText() const { return FSelColTextColor; }
  void SetColorSelectedColText(TColor Value) { SetColorField(FSelColTextColor, Value); }
  TColor ColorSelectedBoth() const { return FSelBothColor; }
  void SetColorSelectedBoth(TColor Value) { SetColorField(FSelBothColor, Value); }
  TColor ColorSelectedBothText() const { return FSelBothTextColor; }
  void SetColorSelectedBothText(TColor Value) { SetColorField(FSelBothTextColor, Value); }
  TColor ColorDisabledBkgd() const { return FDisabledBkgdColor; }
  void SetColorDisabledBkgd(TColor Value) { SetColorField(FDisabledBkgdColor, Value); }
  TColor ColorDisabledText() const { return FDisabledTextColor; }
  void SetColorDisabledText(TColor Value) { SetColorField(FDisabledTextColor, Value); }
  // The fixed colour of the grid too.
  TColor ColorColumnHd() const { return FColHdColor; }
  void SetColorColumnHd(TColor Value);
  TColor ColorColumnHdText() const { return FColHdTxtColor; }
  void SetColorColumnHdText(TColor Value) { SetColorField(FColHdTxtColor, Value); }
  TColor ColorCommonHd() const { return FComHdColor; }
  void SetColorCommonHd(TColor Value) { SetColorField(FComHdColor, Value); }
  TColor ColorCommonHdText() const { return FComHdTxtColor; }
  void SetColorCommonHdText(TColor Value) { SetColorField(FComHdTxtColor, Value); }
  TColor ColorEmptyMsg() const { return FColorEmptyMsg; }
  void SetColorEmptyMsg(TColor Value);
  const std::string& EmptyMessage() const { return FEmptyMsg; }
  // Lines separated by "|", centred below the headers of an empty list.
  void SetEmptyMessage(const std::string& Value);
  bool HighLightBold() const { return FHiLgtBold; }
  void SetHighLightBold(bool Value);
  int32_t HighLightRow() const { return FHiLgtRow; }
  void SetHighLightRow(int32_t Value);
  int32_t HighLightColumn() const { return FHiLgtColumn; }
  void SetHighLightColumn(int32_t Value);
  // Rows per shading band (0 or less: no shading).
  int32_t RowColPattern() const { return FRowColPattern; }
  void SetRowColPattern(int32_t Value);
  TColor InterRowIndicatorColor() const { return FInterRowColor; }
  void SetInterRowIndicatorColor(TColor Value);
  int32_t InterRowIndicatorWidth() const { return FInterRowWidth; }
  void SetInterRowIndicatorWidth(int32_t Value);
  // A line above data row k (below the last row for NrOfRows + 1); 0: none.
  int32_t InterRowIndicatorPos() const { return FInterRowIndi; }
  void SetInterRowIndicatorPos(int32_t Value);
  bool CheckMarksReadOnly() const { return FROCheckMarks; }
  void SetCheckMarksReadOnly(bool Value);
  bool ShowEmptyCheckBoxes() const { return FShowEmptyCBx; }
  void SetShowEmptyCheckBoxes(bool Value);
  bool SuppressPaint() const { return FSuppressPaint; }
  void SetSuppressPaint(bool Value);
  bool AutoAdvance() const { return FAutoAdvance; }
  void SetAutoAdvance(bool Value) { FAutoAdvance = Value; }
  // Copies and files carry password columns in clear (off: "******").
  bool ExportPasswords() const { return FExportPasswords; }
  void SetExportPasswords(bool Value) { FExportPasswords = Value; }

  // -- texts and files: the data object's, with password columns masked --
  void CopyToClipBoard(int32_t LeftCol, int32_t TopRow, int32_t RightCol, int32_t BottomRow, bool AddHeader,
                       bool UseTabs) const;
  void CopyToClipBoard(int32_t LeftCol, int32_t TopRow, int32_t RightCol, int32_t BottomRow, bool AddHeader,
                       const std::string& Separator) const;
  void CopyToClipBoard(int32_t LeftCol, int32_t TopRow, int32_t RightCol, int32_t BottomRow, bool AddHeader,
                       const char* Separator) const {
    CopyToClipBoard(LeftCol, TopRow, RightCol, BottomRow, AddHeader, std::string(Separator));
  }
  int32_t ImportCSV(const std::string& FName, TCSVDelimiters Delimiter, bool IncludeColHeaders);
  int32_t ExportCSV(const std::string& FName, TCSVDelimiters Delimiter, bool IncludeColHeaders,
                    bool IncludeCommonHeader, int32_t FirstCol, int32_t FirstRow, int32_t LastCol,
                    int32_t LastRow) const;
  int32_t LoadLinesFromFile(int32_t Column, int32_t FirstRow, const std::string& FName);
  bool ReadFromXMLString(const std::string& InString, const std::string& DataID);
  bool ReadFromXMLStream(TStream& InStream, const std::string& DataID);
  bool ReadFromOpenXMLFile(TTextFile& InFile, const std::string& DataID);
  bool LoadFromXMLFile(const std::string& FName, const std::string& DataID);
  void WriteToOpenXMLFile(TTextFile& OutFile, bool CreateHeader, const std::string& DataID) const;
  void WriteToXMLStream(TStream& OutStream, bool CreateHeader, const std::string& DataID) const;
  void SaveAsXMLFile(const std::string& FName, const std::string& DataID) const;
  bool ExportHTMLTable(const std::string& FName, int32_t LoC, int32_t LoR, int32_t HiC, int32_t HiR,
                       std::span<const int32_t> ColumnSelection, int32_t Border, int32_t CellSpacing,
                       int32_t CellPadding, bool IncludeHeader, const std::string& HeadClass,
                       const std::string& CellClass, const std::string& TableClass);

  // -- the row editor --
  // A modal form of one label and one editor per column, chosen by the
  // column's format (OnRequestEditFormat may replace it for the cell; see
  // Column formats at the top): s an edit, c and l combo boxes, d a date
  // picker, e f h i numeric edits (TNumIO: itDynamic, itFloat, itHex,
  // itInt, e and f taking the point and the decimal comma and writing the
  // point; a cell they do not read shows as it is; a key they refuse beeps,
  // and the hint line under the editors and the application's Hint say
  // what the column takes until the next accepted key), other kinds the label
  // alone; each editor as wide as the format's width in pixels, "#"
  // read-only (grey, still written back).  An empty cell of s e f h i shows
  // the default value, one of d the format's text; c shows the cell, l
  // selects its item.  The edit of a password column shows the list's mask;
  // its value stays behind it unless the user types a new one.  A check
  // column shows its mark as the list does, as a check box or a radio
  // button (where the list shows one; fixed under CheckMarksReadOnly and in
  // a disabled row), with its text's editor beside it when the cell has text
  // or the column a format.  A disabled row is shown, not edited: every
  // editor grey and disabled, and nothing is written back.  Enter in an
  // editor confirms, Escape cancels (an open drop-down list or calendar
  // takes them itself); the view's own form has OK (its default button)
  // and Cancel (its cancel button) at the top right, wide enough for their
  // captions, last in the tab order, the form wide enough for both.  An
  // open in-place editor is closed first.
  // On mrOk the texts go into the row through SetElem (a picker's text
  // through FormatDateTime with the pattern) and changed marks through
  // SetElemChecked (a radio button's clears the column's other marks); a
  // picker whose text could not be read, or an l list left without a
  // choice, writes nothing back unless the user changed it.  Returns the
  // modal result.
  int32_t EditRowEntries(int32_t Row, int32_t PosLeft, int32_t PosTop);
  int32_t EditRowEntries(int32_t Row, int32_t PosLeft, int32_t PosTop, const std::string& FormCaption,
                         const std::string& ButOKCaption, const std::string& ButCancelCaption);
  // On the application's form: no buttons, its caption emptied, its size
  // grown to hold the editors from (PosLeft, PosTop) on.
  int32_t EditRowEntries(int32_t Row, TCustomForm* ContainerForm, int32_t PosLeft, int32_t PosTop);
  // The editors on the form (its own when ContainerForm is nullptr), shown
  // modally, written back on mrOk, removed again.
  int32_t EditRowEntriesIntern(int32_t Row, TCustomForm* ContainerForm, int32_t PosLeft, int32_t PosTop,
                               const std::string& FormCaption, const std::string& ButOKCaption,
                               const std::string& ButCancelCaption);
  // An editor of the row editor and what its write-back needs: the kind
  // letter ('\0' for none), the width of the column's controls, for a list
  // left without a choice or a picker whose text could not be read the
  // state it started in, a password's value behind the mask, and a check
  // column's box or radio button with the mark it started with.
  struct TRowEditorEntry {
    TWinControl* Editor = nullptr;
    int32_t Col = 0;
    char Kind = '\0';
    int32_t Width = 0;
    bool OnlyWhenChanged = false;
    double StartDate = 0;  // TDateTime
    bool Masked = false;
    std::string Hidden;
    TButtonControl* Check = nullptr;
    bool StartChecked = false;
  };
  void EdRowOKClick(TObject* Sender);
  void EdRowCancelClick(TObject* Sender);
  void EdRowKeyPress(TObject* Sender, char& Key);
  // The form of the last edit and its Cancel button (nullptr once gone).
  TCustomForm* ContainerForm() const { return FContainerAlive ? FContainerForm : nullptr; }
  TButton* CancelButton() const { return FCancelAlive ? FSBERCancel : nullptr; }

  // -- events of the view --
  void Changed();
  void ChangedSetup();
  void ChangedSelection();
  void CursorKeyAction(uint16_t Key);

  TNotifyEvent OnChange;
  TNotifyEvent OnChangeSetup;
  TNotifyEvent OnSelectedChange;
  TCheckStateChangeEvent OnCheckedChange;
  TCheckStateChangeEvent OnBeforeCheckedChange;
  TBeforeFilterEvent OnBeforeFilter;
  TRequestEditFormatEvent OnRequestEditFormat;
  TRenderCellEvent OnBeforeRenderCell;
  TCursorKeyActionEvent OnCursorKeyAction;
  TReadCellEvent OnReadCell;
  TBeforeSortExchgEvent OnBeforeSortExchange;
  TBeforeHTMLExportEvent OnBeforeHTMLExport;
  TOnPercentDoneEvent OnPercentDone;
  // With the data column and data row (the grid's events of these names are
  // not fired).
  TGetEditEvent OnGetEditText;
  TSetEditEvent OnSetEditText;

  void SetEnabled(bool Value) override;
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  void Paint() override;

 protected:
  void AssignTo(TPersistent* Dest) const override;
  void CreateWnd() override;
  void DrawCell(int32_t ACol, int32_t ARow, const TRect& ARect, TGridDrawState AState) override;
  // Where a data cell's text starts when left-aligned (after a check box).
  std::optional<TPoint> CellTextOrigin(int32_t ACol, int32_t ARow, const TRect& ARect) override;
  bool SelectCell(int32_t ACol, int32_t ARow) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void DblClick() override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  bool DoMouseWheelDown(TShiftState Shift, TPoint MousePos) override;
  bool DoMouseWheelUp(TShiftState Shift, TPoint MousePos) override;
  std::string GetEditText(int32_t ACol, int32_t ARow) override;
  void SetEditText(int32_t ACol, int32_t ARow, const std::string& Value) override;
  void TopLeftChanged() override;

 private:
  friend struct TReportListViewAccess;
  // Painting held off for a block; the old state comes back at the end.
  class THoldPaint {
   public:
    explicit THoldPaint(TReportListView& V) : FView(V), FAlive(&V), FOld(V.FSuppressPaint) {
      V.FSuppressPaint = true;
    }
    ~THoldPaint() {
      if (FAlive) FView.SetSuppressPaint(FOld);
    }
    THoldPaint(const THoldPaint&) = delete;
    THoldPaint& operator=(const THoldPaint&) = delete;

   private:
    TReportListView& FView;
    TAliveToken FAlive;
    bool FOld;
  };
  void RepaintView();
  void SetColorField(TColor& Field, TColor Value);
  void ConnectData();
  void StringsHasChanged(TObject* Sender);
  void ApplyGeometry();
  // After a file or copy replaced the data: column settings, geometry.
  void DataReplaced();
  void ResetColumnArrays(bool Identity);
  int32_t DataCol(int32_t GridCol) const;
  int32_t GridColOf(int32_t DataColumn) const;
  int32_t DataRowOf(int32_t GridRow) const { return GridRow - TCustomGrid::FixedRows() + 1; }
  TRLData::TMask PasswordMask() const;
  void SetRowBit(int32_t r, uint8_t Bit, bool On);
  void ToggleCheck(int32_t Col, int32_t Row);
  void SelectAfterClick(TShiftState Shift);
  void HeaderClick(int32_t GridCol);
  void PaintCellArea();
  void DrawDataCell(int32_t ACol, int32_t ARow, TRect R, TGridDrawState AState);
  void DrawHeaderCell(int32_t ACol, int32_t ARow, const TRect& R);
  int32_t HeaderRowOf(int32_t GridRow) const;  // 1 common, 2 column header, 0 data
  // The steps of EditRowEntriesIntern.  The labels' width: the widest column
  // name + 8.
  int32_t RowEditorLabelWidth(TCustomForm& Form) const;
  // Column Col's label at At and its controls beside it (Entry.Editor stays
  // nullptr for a kind without one); every control made goes into Created.
  // False when OnRequestEditFormat deleted the view.
  bool AddRowEditorColumn(TCustomForm& Form, int32_t Col, int32_t Row, TPoint At, int32_t LabelWidth,
                          TRowEditorEntry& Entry, std::vector<TControl*>& Created);
  // Own: the form of our own (sized, dialog border, the buttons, the hint
  // line at its foot, which it returns), else Form grows to hold editors
  // reaching to Right (nullptr: no hint line).
  TLabel* FitRowEditorForm(TCustomForm& Form, TForm* Own, int32_t PosLeft, int32_t PosTop, TPoint Origin,
                           int32_t Right, const std::string& ButOKCaption, const std::string& ButCancelCaption);
  bool RowLocked(int32_t Row) const;
  void WriteBackRowEditor(int32_t Row, const std::vector<TRowEditorEntry>& Entries);

  bool FAutoAdvance = false;
  int32_t FLastMousePosX = 0, FLastMousePosY = 0;
  bool FDblClickTaken = false;  // OnDblClick had the double click the next press belongs to
  std::vector<TAlignment> FColAlignment;
  TAlignment FHeaderAlignment = taCenter;
  std::string FEmptyMsg;
  std::vector<bool> FColumnEditable;
  std::vector<bool> FColumnIsPwd;
  std::vector<int32_t> FColOrder;
  bool FComHdVis = false;
  TColor FComHdColor = clBtnFace, FComHdTxtColor = clBlack;
  int32_t FComHdHgt = 20;
  bool FColHdVis = true;
  TColor FColHdColor = clBtnFace, FColHdTxtColor = clBlack;
  int32_t FColHdHgt = 20;
  TColor FColorEmptyMsg = clBlack;
  TColor FDisabledTextColor = 0xC0C0C0, FDisabledBkgdColor = 0xF0F0F0;
  int32_t FSelectAnchor = 1;
  int32_t FRowSelectMode = 1;
  bool FCtrlForMultiSel = true;
  bool FSortEnabled = true;
  TColor FSelRowColor = 0x94BAED, FSelRowTextColor = 0x800000;
  TColor FSelColColor = clBlack, FSelColTextColor = clBlack;
  TColor FSelBothColor = clBlack, FSelBothTextColor = clBlack;
  bool FShowEmptyCBx = true;
  bool FROCheckMarks = false;
  TColor FHiLgtColor = 0xCC9966, FHiLgtTextColor = 0xFFFFFF;
  bool FHiLgtBold = false;
  int32_t FHiLgtRow = 0, FHiLgtColumn = 0;
  bool FSuppressPaint = true;
  TColor FColorNormal = 0x002000;
  TColor FRColorNormal = 0xFFFFFF, FRColorShaded = 0xF0EFE8;
  int32_t FRowColPattern = 1;
  int32_t FInterRowIndi = 0;
  TColor FInterRowColor = clRed;
  int32_t FInterRowWidth = 3;
  bool FFixedColOne = false;
  bool FExportPasswords = false;
  TCustomForm* FContainerForm = nullptr;
  TAliveToken FContainerAlive;
  TButton* FSBERCancel = nullptr;
  TAliveToken FCancelAlive;
  std::unique_ptr<TRLData> FOwnedData;
};

}  // namespace qel
