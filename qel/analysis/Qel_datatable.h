// The data table, TDataTable: a rectangle of observations with typed columns.
// Its numbers live in a TMatrix (NumericData); beside them every column has a
// measurement scale and up to 150 category labels, every row and column a
// name and an integer attribute, every cell a state byte, and the table a
// free comment.  The table changes its shape (size, insertion, removal,
// exchange, mirroring, sorting) and computes statistics over blocks of cells:
// counts, sums, means and variances, extremes, quartiles and percentiles,
// geometric and harmonic means, standardising, covariance-type matrices,
// fingerprints of its headers and states, and contingency tables.  It reads
// and writes the library's ASC data file, CSV files and its own XML form.
//
// Indices are 1-based: columns 1..NrOfColumns, rows 1..NrOfRows, category
// numbers 1..150.  Values carry no unit of measure.  Labels hold at most 10
// bytes and names at most 50 (longer text is cut, never inside a UTF-8
// character, wherever it is stored or compared).
//
// Cell state bits: 0x01 invalid entry, 0x02 empty, 0x20 imputed, 0x40 mark A,
// 0x80 mark B; 0x04, 0x08 and 0x10 have no fixed meaning.  A cell is valid
// when neither 0x01 nor 0x02 is set.  Numeric cells are the valid cells of
// stInterval and stRatio columns; marked cells are numeric cells that share
// a bit among 0x04..0x80 with the given mask.
//
// Failure values: reads outside the table give 0, an empty text, false or
// stUnknown; writes outside change nothing and fire nothing; block ranges are
// repaired ((0, 0) is everything, bounds clamped, reversed bounds exchanged).
// Statistics over no cells return their documented values (mean 0 and
// variance 1, extremes +-1.7e38, quartiles 0).  Storage that cannot be had
// raises EQELDataTableError "Component "<Name>": not enough memory on heap"
// in every routine (the percentiles: EQELMatrixError, as they state), the
// readers and writers included, which answer no status, false or error
// text for it, and leaves the table as it was (ProcessXmlTag keeps the
// children of a list element it applied before).
// The file readers (ASC, CSV, XML) return a negative status or false and
// leave the table as it was; the writers return an error text or raise
// EInOutError, as each one states.
//
// Events fire only when assigned, with the table as Sender, on the thread of
// the operation.  The table hooks its matrix's OnChange (DataHasChanged) and
// OnSortExchange (ExchangeDuringSort) while it uses the matrix, so every
// change of values made through NumericData reaches OnChange.  Where the
// table changes its matrix itself (its setters, copies, transforms, sorts
// and readers), it runs those hooks as its own code, and the learner's
// hooks on its model table likewise (Qel_membl.h): a cancellation acts only
// in the application's handlers, never in the library's own.
//
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: one owner at a time.  The quartiles, percentiles and CalcCovar
// report to the process-wide progress globals (ProcStat, MathFeedBackProc,
// AbortMathProc) as Qel_matrix.h says: several such calls may run at once.
// Every routine holds the thread's cancellation off for the call (its file
// reads and writes included) and runs the events with the application's own
// cancellation state and type.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qel/core/Qel_qelbase.h"
#include "qel/numerics/Qel_matrix.h"

namespace qel {

// The measurement scale of a column.  Cells of the categorical scales hold
// category numbers; only the numeric scales enter the statistics of numeric
// and marked cells.
enum TMScaleType : uint8_t { stUnknown, stNominal, stOrdinal, stInterval, stRatio };

inline constexpr std::array<std::string_view, 5> MScaleTypeNames{"Unknown", "Nominal", "Ordinal", "Interval",
                                                                 "Ratio"};

using TNominalIDStr = std::string;  // a category label, at most 10 bytes
using TDTNameStr = std::string;     // a row or column name, at most 50 bytes

inline constexpr int32_t MaxNominalIDs = 150;

// The scale of a column and its category labels: slot n (1..150) labels
// category n, an empty slot is unused.  IDs is empty while no slot was ever
// used, else it holds 150 slots (slot n at IDs[n - 1]).
struct TVTypeSpec {
  TMScaleType MScaleType = stInterval;
  std::vector<TNominalIDStr> IDs;
};

using TDataTableResizeEvent =
    std::function<void(TObject* Sender, int32_t OldColumns, int32_t OldRows, int32_t NewColumns, int32_t NewRows)>;

QEL_DECLARE_EXCEPTION(EQELDataTableError, EQELError);

// The elements of the table's XML form; DTxmlTagNames holds their names
// (scoped: the matrix unit has an xmlInvalid of its own).
enum class TDTxmlTags : uint8_t {
  xmlDataTableId, xmlDataTableEndId, xmlComment, xmlSize, xmlColNames, xmlRowNames, xmlColAttrib, xmlRowAttrib,
  xmlColId, xmlRowId, xmlDataCells, xmlCellID, xmlVarType, xmlVarIdentifier, xmlInvalid
};
inline constexpr std::array<std::string_view, 15> DTxmlTagNames{
    "datatable", "/datatable", "comment", "size", "colnames", "rownames", "colattrib", "rowattrib",
    "col",       "row",        "datacells", "cell", "vardef", "idf",      "invalid"};

class TStream;
class TTextFile;
class TClipboard;

class TDataTable : public TComponent {
 public:
  // One column and one row: cell 0, state 0, names "C-1" and "R-1",
  // attributes 0, stInterval, no labels, empty comment, no handlers; the
  // table owns its matrix.
  explicit TDataTable(TComponent* AOwner);
  // Frees an owned matrix; an adopted one only loses its two handlers.
  ~TDataTable() override;

  // From another TDataTable: comment, size, the sort-header flag, the
  // matrix's contents (TMatrix::Assign), names, attributes, scales, labels,
  // states and the eight event handlers.  The table keeps its own matrix
  // object, still hooked to this table.  Fires nothing.  Other classes go
  // to the inherited Assign (EConvertError).
  void Assign(const TPersistent* Source) override;

  // ---- the matrix ----------------------------------------------------------------
  // NrOfColumns x NrOfRows values, Elem(column, row).  Owned unless adopted.
  TMatrix* NumericData() const { return FNumericData; }
  bool MatrixIsAdopted() const { return FExtMatAssigned; }
  // Adopts NewDMat as NumericData (nothing for nullptr): the table takes the
  // matrix's size (headers and states kept where old and new size overlap,
  // OnResize when the size changes; the matrix in use so far is not resized),
  // frees an owned matrix or unhooks an adopted one, hooks NewDMat, makes
  // every column stInterval (labels kept), fires OnResize with the old and
  // new size, then OnChange, OnChangeSetup, OnChangeNames, OnChangeAttrib and
  // OnChangeCellState.  The matrix stays the caller's and must outlive the
  // table or be replaced before it goes.
  void AssignAnotherDataMatrix(TMatrix* NewDMat);
  // Default names, states and attributes 0, stInterval, no labels, empty
  // comment, every cell 0 (OnChange through the matrix); then OnChangeNames,
  // OnChangeAttrib, OnChangeCellState and OnChangeSetup.  The size stays.
  void Clear();

  // ---- size and ranges -------------------------------------------------------------
  int32_t NrOfColumns() const { return FNrOfCols; }
  int32_t NrOfRows() const { return FNrOfRows; }
  // A new size (negative counts count as 0) in one step: values, states,
  // names, attributes, scales and labels are kept where old and new size
  // overlap; new columns are named "C-<n>", stInterval without labels, new
  // rows "R-<n>", new cells and states 0.  Fires OnResize (no OnChange);
  // nothing at all when the size stays.
  void Resize(int32_t NrCols, int32_t NrRows);
  void SetNrOfColumns(int32_t Nc) { Resize(Nc, FNrOfRows); }
  void SetNrOfRows(int32_t Nr) { Resize(FNrOfCols, Nr); }
  // (0, 0) is everything; otherwise bounds are clamped to the table and a
  // reversed pair is exchanged.
  void MakeValidColRange(int32_t& LowCol, int32_t& HighCol) const;
  void MakeValidRowRange(int32_t& LowRow, int32_t& HighRow) const;

  // ---- cells -----------------------------------------------------------------------
  // The value; in a stNominal or stOrdinal column rounded to the nearest
  // integer (halves to even).  0 outside.
  double Elem(int32_t ACol, int32_t ARow) const;
  // Stores through NumericData (OnChange through the hook), then fires
  // OnChange once more.
  void SetElem(int32_t ACol, int32_t ARow, double Value);
  // In a categorical column the label of the cell's category (empty for an
  // unused slot), or the rounded number as text (10 bytes at most) when it
  // lies outside 1..150; empty in other columns and outside.
  TNominalIDStr ElemNominal(int32_t ACol, int32_t ARow) const;
  // The cell gets the category of Value (looked up ignoring case, or stored
  // in the lowest unused slot when new) through SetElem; the scale is not
  // checked.  A new label when all 150 slots are used raises
  // EQELDataTableError "number of available nominal values exceeded".
  void SetElemNominal(int32_t ACol, int32_t ARow, std::string_view Value);
  uint8_t CellState(int32_t ACol, int32_t ARow) const;
  // OnChangeCellState only when the byte changes.
  void SetCellState(int32_t ACol, int32_t ARow, uint8_t Value);
  bool IsNumber(int32_t ACol, int32_t ARow) const { return (CellState(ACol, ARow) & 0x03) == 0; }
  bool IsEmpty(int32_t ACol, int32_t ARow) const { return (CellState(ACol, ARow) & 0x02) != 0; }
  bool IsImputed(int32_t ACol, int32_t ARow) const { return (CellState(ACol, ARow) & 0x20) != 0; }
  // Set or clear the bit through SetCellState, then fire OnChange (also for
  // a cell outside the table, whose state stays).
  void SetIsEmpty(int32_t ACol, int32_t ARow, bool Value);
  void SetIsImputed(int32_t ACol, int32_t ARow, bool Value);

  // ---- comment, names, attributes --------------------------------------------------
  const std::string& Comment() const { return FComment; }
  // Drops the control characters; OnChangeSetup.
  void SetComment(std::string_view Value);
  TDTNameStr ColName(int32_t ColNr) const;
  TDTNameStr RowName(int32_t RowNr) const;
  void SetColName(int32_t ColNr, std::string_view HLine);  // OnChangeNames
  void SetRowName(int32_t RowNr, std::string_view HLine);
  // Length in bytes of the longest name; 0 when there is none.
  int32_t MaxColNameLength() const;
  int32_t MaxRowNameLength() const;
  int32_t ColAttrib(int32_t ColNr) const;
  int32_t RowAttrib(int32_t RowNr) const;
  void SetColAttrib(int32_t ColNr, int32_t Attrib);  // OnChangeAttrib
  void SetRowAttrib(int32_t RowNr, int32_t Attrib);
  // Every attribute := Attrib, or (a and not Mask) or (Attrib and Mask);
  // OnChangeAttrib once.
  void SetColAttributes(int32_t Attrib);
  void SetColAttributes(int32_t Attrib, uint32_t Mask);
  void SetRowAttributes(int32_t Attrib);
  void SetRowAttributes(int32_t Attrib, uint32_t Mask);

  // ---- scales and category labels --------------------------------------------------
  TMScaleType MScaleType(int32_t ColNr) const;
  // Labels are kept; OnChangeSetup.
  void SetMScaleType(int32_t ColNr, TMScaleType Value);
  // The label of slot OrdVal of a categorical column; empty otherwise.
  TNominalIDStr NominalID(int32_t ColIx, int32_t OrdVal) const;
  // A non-empty label is stored only in a categorical column, an empty one
  // empties the slot in any column; OnChangeSetup either way (nothing
  // outside).
  void SetNominalID(int32_t ColIx, int32_t OrdVal, std::string_view MScaleID);
  // The lowest slot of a categorical column whose label equals ID as a
  // whole (ASCII letters folded with IgnoreCase); 0 when none, ID is empty
  // or longer than a label is stored (10 bytes), or the column is not
  // categorical or outside.  SetElemNominal and AddNominalID cut their text
  // to 10 bytes as they store it, and look it up cut so.
  int32_t OrdinalOfNominalID(int32_t Col, std::string_view ID, bool IgnoreCase) const;
  // The slot of MScaleID (found ignoring case), else the lowest unused slot,
  // which receives the label, making the column stNominal (OnChangeSetup).
  // 0 outside or when all slots are used.  An empty label gives the lowest
  // unused slot and changes the scale but stores nothing.
  int32_t AddNominalID(int32_t Col, std::string_view MScaleID);
  void ClearNominalIDs(int32_t Col);  // OnChangeSetup
  int32_t CountNominalIDs(int32_t Col) const;
  // The stNominal and stOrdinal columns in ascending order.
  TIntArray ListOfCategorialVars() const;

  // ---- structure -------------------------------------------------------------------
  // An empty row (column) before ix, 1 <= ix <= count + 1, moving the later
  // ones with values, states, names, attributes (and scale and labels)
  // through the accessors; the new one has an empty name, attribute 0,
  // values and states 0 (stInterval, no labels).  Values that move within a
  // categorical column are rounded on the way.  Then OnChangeSetup.  Nothing
  // for any other ix.
  void InsertRow(int32_t ix);
  void InsertColumn(int32_t ix);
  // Removes row (column) ix the same way; nothing outside or when only one
  // row (column) is left.
  void RemoveRow(int32_t ix);
  void RemoveColumn(int32_t ix);
  // Removes the rows of FirstRow..LastRow ((0, 0) all) that hold a cell whose
  // state shares a bit with CState; the others close up in their order.
  // Returns their number, 0 when FirstRow > LastRow, -1 when a bound lies
  // outside the table.  OnResize when rows went, then OnChangeSetup.
  int32_t RemoveMarkedRows(int32_t FirstRow, int32_t LastRow, uint8_t CState);
  // Exchange two columns (rows) completely; then OnChange, OnChangeCellState,
  // OnChangeAttrib, OnChangeNames and OnChangeSetup.  Nothing when a number
  // lies outside the table.
  void ExchangeColumns(int32_t c1, int32_t c2);
  void ExchangeRows(int32_t r1, int32_t r2);
  // Reverse the order by exchanging the outer pairs, then the five final
  // events once more.
  void MirrorColumns();
  void MirrorRows();
  // Sort the rows (columns) of the block by the values in column SortColIx
  // (row SortRowIx) through NumericData's comb sort; the states of the
  // block's columns (rows) move with every exchange, and with IncludeHeaders
  // the names and attributes (and scales with labels) too, which the table
  // then also does for later sorts started on NumericData directly.
  // OnSortExchange per exchange, OnChange at the end, and OnChangeNames and
  // OnChangeAttrib afterwards when IncludeHeaders is set.
  void SortRows(int32_t SortColIx, bool Ascending, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                bool IncludeHeaders);
  void SortCols(int32_t SortRowIx, bool Ascending, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                bool IncludeHeaders);
  // Comb sorts of the rows (columns) of the block by their attributes or
  // names (by byte codes; ASCII letters folded with IgnoreCase).  Names and
  // attributes (scales and labels) move, values and states only within the
  // block.  OnSortExchange per exchange, then OnChange and OnChangeAttrib or
  // OnChangeNames; nothing for a block of one row (column).
  void SortRowAttributes(bool Ascending, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow);
  void SortRowNames(bool Ascending, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow);
  void SortRowNames(bool Ascending, bool IgnoreCase, int32_t LowCol, int32_t LowRow, int32_t HighCol,
                    int32_t HighRow);
  void SortColAttributes(bool Ascending, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow);
  void SortColNames(bool Ascending, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow);
  void SortColNames(bool Ascending, bool IgnoreCase, int32_t LowCol, int32_t LowRow, int32_t HighCol,
                    int32_t HighRow);
  // The lowest column (row) whose name equals ColID (RowID), both without
  // outer blanks and with a..z upper-cased; 0 when none does.
  int32_t FindColIndex(std::string_view ColID) const;
  int32_t FindRowIndex(std::string_view RowID) const;
  // Whether a cell of the row (column) shares a bit with CellState; false
  // outside.
  bool IfRowHasCellState(int32_t row, uint8_t CellState) const;
  bool IfColHasCellState(int32_t col, uint8_t CellState) const;

  // ---- copies, long format and markings ---------------------------------------------
  // Values go raw (not rounded) between the table and the arrays, written
  // through NumericData (OnChange per value through the hook); the table's
  // size never changes.  Arrays are 0-based, 2-D ones [column][row].
  // 0, or -1 for a column (row) outside; the array gets NrOfRows (NrOfColumns) values.
  int32_t CopyDataColumnToArray(int32_t Col, TDoubleArray& DstArray) const;
  int32_t CopyDataRowToArray(int32_t Row, TDoubleArray& DstArray) const;
  // The first min(count, length) cells of the column (row); -1 outside.
  int32_t CopyDataColumnFromArray(int32_t Col, std::span<const double> SrcArray);
  int32_t CopyDataRowFromArray(int32_t Row, std::span<const double> SrcArray);
  void CopyDataToArray(TDouble2DArray& DstArray) const;
  // 0 when the array has NrOfColumns inner arrays and the first holds
  // NrOfRows values, else -1; the overlapping block (as long as the first
  // inner array, each inner array read only as far as it goes) is copied
  // either way.
  int32_t CopyDataFromArray(const TDouble2DArray& SrcArray);
  int32_t CopyDataFromArray(const TInt2DArray& SrcArray);
  // The valid cells of the repaired block that share a bit with CellState
  // ($FF: every valid cell), column by column, into DestVect from element 1;
  // the number written (DestVect keeps the block's size when it is 0).
  int32_t CopyCellsToVector(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, uint8_t CellState,
                            TVector* DestVect) const;
  // Makes the table a copy of ExtTab (size, comment, names, attributes,
  // scale types and labels, values through Elem, states); then OnChange,
  // OnChangeCellState, OnChangeSetup, OnChangeNames, OnChangeAttrib and
  // OnResize(old size, new size).
  void CopyContentsFrom(const TDataTable& ExtTab);
  // False (nothing changed) when the sizes differ; else every state, OnChangeCellState.
  bool CopyCellStatesFrom(const TDataTable& ExtTab);
  // Values (through Elem: rounded in categorical columns) and states of a
  // block of ExtTab (bounds clamped to it, reversed ones exchanged; (0, 0)
  // is the first row or column here) to (DestCol, DestRow); cells outside
  // this table are skipped.  OnChange, then OnChangeCellState.  ExtTab may be
  // this table, with overlapping blocks: the block is read before it is written.
  void CopyFrom(const TDataTable* ExtTab, int32_t SourceColLo, int32_t SourceRowLo, int32_t SourceColHi,
                int32_t SourceRowHi, int32_t DestCol, int32_t DestRow);
  // Long format in place: one row per former cell, column after column;
  // columns "(column)" (with ColHeadsAsVar: the former column as a category
  // labelled "<n>:<name>"), "(col. index)" and "(row index)" (with
  // IncludeColRowNumbers) and "(data)"; OnChange once at the end.
  void Serialize(bool ColHeadsAsVar, bool IncludeColRowNumbers);
  // Every state := CellState; every state loses the marks $40 and $80; every
  // state xor StateMask; the two marks trade places.  OnChangeCellState.
  void SetAllCellStates(uint8_t CellState);
  void UnmarkAllCells();
  void InvertCellStates(uint8_t StateMask);
  void ExchangeMarkings();
  // Value into every cell sharing a bit with StateMask; their number (OnChange
  // once more when above 0).
  int32_t FillMarkedCells(double Value, uint8_t StateMask);
  bool IfAnyCellHasCellState(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                             uint8_t CellState) const;
  // Cells of the row (column) sharing a bit with StateMask; 0 outside.
  int32_t CountMarkedCellsInRow(int32_t Row, uint8_t StateMask) const;
  int32_t CountMarkedCellsInColumn(int32_t Col, uint8_t StateMask) const;
  // Counts of the rounded values 1..150 of a categorical column's repaired
  // row range in OrdList (150 elements); the number of values outside
  // 1..150.  -1 for a column outside; 0 (OrdList unchanged) for a column of
  // another scale.
  int32_t ScanForCatValues(int32_t ACol, int32_t LowRow, int32_t HighRow, TIntArray& OrdList) const;

  // ---- statistics of a block (numeric, marked or valid cells; no events) -----------
  int32_t CountNumCells(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow) const;
  int32_t CountValidCells(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow) const;
  // Cells with bit 0x02 (0x20), in any column.
  int32_t CountEmptyCells(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow) const;
  int32_t CountImputedCells(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow) const;
  double SumOfNumCells(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, int32_t& NumData) const;
  double SumOfMarkedCells(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, uint8_t CellState,
                          int32_t& NumData) const;
  double SumOfSquaredNumCells(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                              int32_t& NumData) const;
  double SumOfSquaredMarkedCells(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                                 uint8_t CellState, int32_t& NumData) const;
  // Returns the number n of cells; Mean 0 when n = 0; Variance the sample
  // variance (divisor n - 1), 1 when n < 3 and 0 instead of NaN (a value
  // that is not finite: the mean is then NaN or an infinity).  From the
  // library's centred sums: right to rounding at any offset and scale (an
  // infinity where the variance lies beyond the double range).
  int32_t MeanVarOfNumCells(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, double& Mean,
                            double& Variance) const;
  int32_t MeanVarOfMarkedCells(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, uint8_t CellState,
                               double& Mean, double& Variance) const;
  // exp(mean ln x) of the positive cells (NumData of them); 0 when a cell is
  // 0 or none is positive.  A negative cell (or NaN) raises EQELMatrixError
  // "negative argument passed to GeometricMean" with the table's name.
  double GeometricMeanOfNumCells(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                                 int32_t& NumData) const;
  // n / sum(1/x); 0 without cells.  A cell that is not positive raises
  // EQELMatrixError "negative or zero argument passed to HarmonicMean".
  double HarmonicMeanOfNumCells(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                                int32_t& NumData) const;
  // Extremes starting from +1.7e38 (Minimum) and -1.7e38 (Maximum), which
  // come back when no cell is used; the result is the number of cells.  The
  // marked form takes valid cells of any column; the valid form rounds
  // categorical values first.
  int32_t MinMaxOfNumCells(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, double& Minimum,
                           double& Maximum) const;
  int32_t MinMaxOfMarkedCells(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, uint8_t CellState,
                              double& Minimum, double& Maximum) const;
  int32_t MinMaxOfValidCells(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, double& Minimum,
                             double& Maximum) const;
  // Quartiles at (n + 1) p of the ascending values (sorted by the comb sort,
  // which reports its passes as progress), interpolated; a position beyond
  // n - 1 without fraction takes the largest value; all 0 for n = 0.  Always
  // true.  The same numbers as NumericData's Quartiles over the same values.
  bool QuartilesOfNumCells(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, double& Q1, double& Q2,
                           double& Q3, int32_t& NumData) const;
  bool QuartilesOfMarkedCells(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, double& Q1,
                              double& Q2, double& Q3, uint8_t CellState, int32_t& NumData) const;
  // prob in percent (NaN and negative values 0, at most 100); with y0..y(n-1)
  // ascending and t = prob (n - 1) / 100: y(i) + (y(i + 1) - y(i)) f for the
  // integer part i and fraction f of t; the largest value at 100; 0 for
  // n = 0.  Storage that cannot be had raises EQELMatrixError.
  double PercentileOfNumCells(double prob, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                              int32_t& NumData) const;
  double PercentileOfMarkedCells(double prob, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                                 uint8_t CellState, int32_t& NumData) const;

  // ---- transforms in place (values through NumericData, OnChange per cell) ----------
  // Means and StdDevs receive element k for column (row) k where they are
  // long enough; absent vectors take nothing.  x - m is taken from the mean
  // as the centred sums keep it, not from m rounded to a double (whose
  // rounding would shift every value), so an offset costs nothing.
  // Every stInterval and stRatio column: with m and v from MeanVarOfNumCells
  // of the column, each valid cell becomes (x - m) / s when v > 0, s the
  // standard deviation taken from the centred sums in long double (sqrt(v)
  // is infinite where the variance passes the doubles: values 1e200 apart)
  // and given to StdDevs; OnChange once more at the end when a column was
  // transformed.
  void StandardizeNumCellColumns(TVector* Means, TVector* StdDevs);
  // The same for every row (valid cells of every column change, m and v come
  // from the numeric cells); EQELDataTableError "standardization of rows is
  // not possible with nominal or ordinal variables" when a column is
  // categorical (nothing changes then).  OnChange at the end.
  void StandardizeNumCellRows(TVector* Means, TVector* StdDevs);
  // x - m for the valid cells of every numeric column (every row); the row
  // form refuses categorical columns like StandardizeNumCellRows, with
  // "mean centering of rows is not possible with nominal or ordinal
  // variables".  OnChange at the end.
  void MeanCenterNumCellColumns(TVector* Means);
  void MeanCenterNumCellRows(TVector* Means);

  // ---- attributes and scales -------------------------------------------------------
  // The largest (smallest) attribute of the repaired range and in Row (Col)
  // the first that has it; 0 and 0 for a table without rows (columns).
  int32_t MaxRowAttrib(int32_t FirstRow, int32_t LastRow, int32_t& Row) const;
  int32_t MinRowAttrib(int32_t FirstRow, int32_t LastRow, int32_t& Row) const;
  int32_t MaxColAttrib(int32_t FirstCol, int32_t LastCol, int32_t& Col) const;
  int32_t MinColAttrib(int32_t FirstCol, int32_t LastCol, int32_t& Col) const;
  // The number of distinct row (column) attributes.
  int32_t RowAttribLevels() const;
  int32_t ColAttribLevels() const;
  // The highest scale of the repaired range, at least stNominal; the lowest,
  // at most stRatio.
  TMScaleType FindHighestMLevel(int32_t FirstCol, int32_t LastCol) const;
  TMScaleType FindLowestMLevel(int32_t FirstCol, int32_t LastCol) const;

  // ---- column tests ----------------------------------------------------------------
  // v1 the raw value of row 1, v2 the first one below that differs; true
  // when no third value follows and v2 differs from v1; two different values
  // come back in ascending order.  False with 0 and 0 for fewer than 2 rows.
  bool CheckDichotomousColumn(int32_t col, double& v1, double& v2) const;
  // Every raw value equals that of row 1 (NaN never does); false outside,
  // true without rows.
  bool IsConstantColumn(int32_t ColIx) const;

  // ---- covariance, fingerprints, contingency ---------------------------------------
  // A covariance-type matrix of the columns LoC..HiC over the rows LoR..HiR,
  // ranges as given (rows and columns outside read as valid zeros): Mode 0
  // sum xy / (n - 1), 1 sum (x - mx)(y - my) / (n - 1) with the means of the
  // numeric cells, 2 Pearson's r (1 on the diagonal), 3 r^2 (1 on the
  // diagonal), 4 sum (x - y)^2 / (n - 1), others 0.  A pair uses the rows
  // where both cells are valid (categorical values rounded); r is 0 for fewer
  // than 3 rows or no spread, the other modes 0 for fewer than 2.  r comes
  // from sums centred at the pair's own means (an offset in the data costs
  // it no digits) and lies in [-1, 1].  Clears AbortMathProc first, reports
  // one progress unit per mean and per row of the result, and stops with
  // false when AbortMathProc is set (the rows done so far stay).  False also
  // when CovarMat is absent or smaller than nv x nv, nv = HiC - LoC + 1 (it
  // is never resized), and when a result is not a finite number (modes 0 to
  // 4 with a used value that is not, or a covariance beyond the double
  // range; the rows before it stay).  The sums are scaled by powers of two,
  // so that r of huge or tiny data is that of the same data scaled, and
  // centred on exact means (r from the library's centred sums of the pair's
  // rows; the covariance about the columns' means kept beyond a double):
  // offsets cost no digits.
  bool CalcCovar(TMatrix* CovarMat, int32_t LoC, int32_t HiC, int32_t LoR, int32_t HiR, int32_t Mode);
  // 64 hexadecimal digits: eight CRC-32 registers, the k-th byte going to
  // register k mod 8, each inverted at the end.  Names and attributes take
  // the comment, the column names, column attributes (low byte), row names,
  // row attributes, scales and labels, k counting within each text or over
  // the columns (rows); the states go column by column with k the row.
  std::string CRCofNamesAndAttributes() const;
  std::string CRCofCellStates() const;
  // Cross counts of the categories of two categorical columns over the rows
  // (repaired range) where both cells are valid: ContTab[a - 1][b - 1], cut
  // to the largest categories A and B found, with row sums in ContTab[.][B],
  // column sums in ContTab[A][.] and the total in ContTab[A][B].  Returns 0,
  // -3 when a row holds a category outside 1..150, -1 for a column outside
  // the table and -2 for one that is not categorical (ContTab unchanged).
  int32_t CreateContingencyTable(int32_t Col1, int32_t Col2, int32_t LowRow, int32_t HighRow,
                                 TInt2DArray& ContTab) const;

  // ---- files ----------------------------------------------------------------------
  // The ASC data file: the comment (or "Exported by Qel TDataTable component"
  // and the file name), the column and row counts, the flags "TRUE TRUE TRUE
  // <nominal>" (row attributes, column names, row names; nominal is TRUE when
  // a column is not stInterval or has a label), the quoted column names on
  // one line, with the nominal flag one line per column (its scale name, then
  // slot "label" for every used slot), then one line per row: attribute,
  // quoted row name and the values as strff(x, 12, Precision) (a negative
  // Precision: 17 significant digits in scientific form; a negative zero
  // keeps its '-'; NaN "NAN"), "###" for empty cells.  Fields are separated
  // by tabs; double quotes in names and labels become single quotes, tabs
  // and line ends blanks.  With a negative Precision the file keeps the size,
  // comment (an empty one becomes the export text, line feeds blanks), names,
  // row attributes, scales, labels (also those a column keeps while it is
  // not categorical) and every value bit for bit, but not the
  // column attributes nor cell states other than empty (0x02).  With CustData, column k of it adds a
  // field to every row as in the matrix's ASC file.  A table without
  // columns or rows writes a header that no reader accepts.  Result: empty, or the
  // error text "cannot create <FName>" or "write error on <FName>".
  std::string ExportAsASC(const std::string& FName, int32_t Precision) const;
  std::string ExportAsASC(const std::string& FName, int32_t Precision, const TStr2DArray& CustData) const;
  // "no stream" for an absent stream; write errors give "write error".
  std::string ExportAsASC(TStream* OutStream, int32_t Precision) const;
  // Writes to a file open for output; write errors raise EInOutError.
  void ExportAsASC(TTextFile& OutFile, int32_t Precision) const;
  // Reads an ASC data file (also the matrices' and vectors' files, whose
  // flags are FALSE): the table takes its size, comment, names, attributes,
  // scales and labels (defaults where the file has none), values ("NAN" a
  // NaN) and, for "###" cells, state 0x02 with value 0.  With CustData the fields
  // after the values of each row come back as in the matrix's reader.  Then
  // OnResize when the size changed, OnChange, OnChangeSetup, OnChangeNames,
  // OnChangeAttrib and OnChangeCellState.  Result 0; on failure the table and
  // CustData are unchanged and it is -1 (no file, stream or clipboard text),
  // -2 (damaged header), -3 (counts more than the input can hold), -4
  // (damaged names or scale lines), -5 (a row attribute is no integer), -6
  // (a value is missing or no number).
  int32_t ImportASC(const std::string& FName, TStr2DArray& CustData);
  int32_t ImportASC(const std::string& FName);
  int32_t ImportASC(TStream* InStream);  // from the stream's position on
  int32_t ImportASC(const TClipboard& ClipBd);
  // Places the file's block with its cell (1, 1) at (PosX, PosY): the table
  // grows where the block reaches beyond it, the block's values and states
  // replace the cells, the file's names and attributes those of the covered
  // columns and rows, and with ReplaceIDs the file's scales and labels those
  // of the covered columns (a file without the nominal flag: stInterval, no
  // labels).  Comment and everything outside the block stay.  Events as
  // ImportASC.  Results as ImportASC, and -7 when PosX or PosY is below 1 or
  // leaves a gap after the table (beyond NrOfColumns + 1, NrOfRows + 1).
  int32_t ReadFromASC(const std::string& FName, int32_t PosX, int32_t PosY, bool ReplaceIDs);
  int32_t ReadFromASC(TStream* InStream, int32_t PosX, int32_t PosY, bool ReplaceIDs);
  int32_t ReadFromASC(const TClipboard& ClipBd, int32_t PosX, int32_t PosY, bool ReplaceIDs);

  // CSV: with IncludeComment a first line holding the comment as one field;
  // with IncludeColHeaders a line of column names (after an empty field for
  // each leading row field); then per row its name (IncludeRowHeaders), its
  // attribute (IncludeRowAttributes) and the values as strff(x, 1, Precision)
  // (negative Precision: the shortest text that reads back as the same
  // number, as std::to_chars writes it, and NAN, INF, -INF; a negative zero
  // keeps its '-' at any Precision), empty for empty cells.  Fields holding the delimiter, a double quote, a
  // line end or outer blanks are quoted, inner quotes doubled; a line of one
  // empty field is written "" so that it reads back; lines end in CR LF.  Result: empty, or
  // "no delimiter" (csvUnknown), "cannot create <FName>", "write error on
  // <FName>".
  std::string ExportAsCSV(const std::string& FName, int32_t Precision, TCSVDelimiters Delimiter,
                          bool IncludeColHeaders, bool IncludeRowHeaders) const;
  std::string ExportAsCSV(const std::string& FName, int32_t Precision, TCSVDelimiters Delimiter,
                          bool IncludeColHeaders, bool IncludeRowHeaders, bool IncludeRowAttributes) const;
  std::string ExportAsCSV(const std::string& FName, int32_t Precision, TCSVDelimiters Delimiter,
                          bool IncludeColHeaders, bool IncludeRowHeaders, bool IncludeRowAttributes,
                          bool IncludeComment) const;
  // Reads a CSV file without comment and attribute fields (csvUnknown: the
  // delimiter found most often in the first line; none there: one column).
  // The table takes the widest row's size; names from the headers (else
  // defaults), attributes 0, stInterval without labels, comment kept; a
  // field that is empty gets state 0x02, one that is no number state 0x01
  // (value 0 both), shorter rows are filled with empty cells.  Events as
  // ImportASC.  0, or with the table unchanged -1 (no file, or it cannot be
  // read), -2 (no data row or column), -3 (more cells than the file can
  // describe), -4 (a quote is not closed).  One pass over the file in 1 MB
  // blocks, each field converted as it is met (correctly rounded) into the
  // storage the table then takes over: beyond the old and the new table it
  // needs the block and, when some cells are no numbers, their state bytes
  // twice.
  int32_t ImportFromCSV(const std::string& FName, TCSVDelimiters Delimiter, bool IncludeColHeaders,
                        bool IncludeRowHeaders);

  // The XML form: a line <datatable id="DataID"> (an XML header line before
  // it with CreateHeader), then comment, size ("<columns> <rows>"), colnames
  // and rownames (col and row elements with ix), colattrib and rowattrib, a
  // vardef (ix, scale name; idf elements with ix for the used slots) per
  // column, datacells (cell elements with ix, iy and a state st unless 0)
  // and </datatable>.  Values carry Precision significant digits (outside
  // 1..16: 17, which reads back exactly); a value whose Precision digits
  // would round beyond the doubles (|x| near DBL_MAX) carries 17, so that
  // the reader takes every value written.  Texts are entity-encoded; control
  // characters in DataID become blanks.  Write errors raise EInOutError.
  void WriteToOpenXMLFile(TTextFile& OutFile, bool CreateHeader, int32_t Precision, std::string_view DataID) const;
  void WriteToXMLStream(TStream& OutStream, bool CreateHeader, int32_t Precision, std::string_view DataID) const;
  void SaveAsXMLFile(const std::string& FName, int32_t Precision, std::string_view DataID) const;
  // Find the first element whose id equals DataID (outer blanks and letter
  // case aside; any id for an empty DataID) and take everything it holds:
  // size, comment, names, attributes, scales, labels, values and states
  // (events as ImportASC).  False, with the table unchanged, when there is no
  // such element or it is damaged (an index outside the size, a number that
  // cannot be read, an unknown element, no end, a size larger than the input
  // can describe).  ReadFromXMLString starts at byte StartAt (1-based) and
  // moves it behind the element on success.
  bool ReadFromXMLString(std::string_view InString, int32_t& StartAt, std::string_view DataID);
  bool ReadFromXMLStream(TStream* InStream, std::string_view DataID);
  bool ReadFromOpenXMLFile(TTextFile& InFile, std::string_view DataID);
  bool LoadFromXMLFile(const std::string& FName, std::string_view DataID);
  // Applies one element of the XML form read with DTxmlTagNames: Section
  // names the enclosing list element (empty at the top), Column is the
  // column of an enclosing vardef.  List elements hand their children on.
  // A damaged element raises EQELDataTableError (the readers apply it to a
  // scratch table, so the table they fill stays as it was).
  void ProcessXmlTag(TDTxmlTags xmlTag, std::string_view Attr, std::string_view Content, std::string_view Section,
                     int32_t Column);

  // ---- events ----------------------------------------------------------------------
  // Fire OnChange, OnChangeSetup, OnChangeNames, OnChangeAttrib and
  // OnChangeCellState: for applications that change NumericData or states
  // directly.
  void ChangedData();
  void ChangedSetup();
  void ChangedNames();
  void ChangedAttrib();
  void ChangedCellStates();
  // The matrix hook: fires OnChange.  A matrix that was resized behind the
  // table's back first brings the table to its size (OnResize).
  void DataHasChanged(TObject* Sender);
  // Fires OnPercentDone(this, PercentDone); no operation of the table calls it.
  void PercDone(TObject* Sender, int32_t PercentDone);
  // The matrix's sort hook: moves the states of first..last (and with the
  // sort-header flag the headers) of the two exchanged rows (ExchgWhat 2)
  // or columns (1), then fires OnSortExchange with the table as Sender.
  void ExchangeDuringSort(TObject* Sender, uint8_t ExchgWhat, int32_t index1, int32_t index2, int32_t first,
                          int32_t last);

  TNotifyEvent OnChange;
  TNotifyEvent OnChangeSetup;
  TNotifyEvent OnChangeNames;
  TNotifyEvent OnChangeAttrib;
  TNotifyEvent OnChangeCellState;
  TOnPercentDoneEvent OnPercentDone;
  TDataTableResizeEvent OnResize;
  TSortExchgEvent OnSortExchange;

 protected:
  // Dest.Assign(this) for a TDataTable, else the inherited conversion error.
  void AssignTo(TPersistent* Dest) const override;

 private:
  // The learner builds its model table aside and hands it over whole.
  friend class TMemBasedLearner;
  class THookPause;
  // Which cells a statistic uses: valid ones, of numeric columns only or of
  // any, and with Marked only those sharing a bit with Mask.
  struct TCellClass {
    bool NumericOnly;
    bool Marked;
    uint8_t Mask;
  };
  static constexpr TCellClass NumCells{true, false, 0};
  static constexpr TCellClass ValidCells{false, false, 0};
  static constexpr TCellClass MarkedCells(uint8_t CellState, bool NumericOnly = true) {
    return {NumericOnly, true, static_cast<uint8_t>(CellState & 0xFC)};
  }

  size_t StateIx(int32_t c, int32_t r) const {
    return static_cast<size_t>(c - 1) * static_cast<size_t>(FNrOfRows) + static_cast<size_t>(r - 1);
  }
  bool InTable(int32_t c, int32_t r) const { return c >= 1 && c <= FNrOfCols && r >= 1 && r <= FNrOfRows; }
  bool IsCategorical(int32_t c) const;
  bool IsNumeric(int32_t c) const;
  void Hook();
  void Unhook() const;
  [[noreturn]] void RaiseNoMemory() const;
  // Cuts the table and its matrix to a size no larger without allocating
  // (the matrix keeps its storage), then OnResize; else Resize.
  void Shrink(int32_t NrCols, int32_t NrRows);
  // The bodies of the setters, without the entry, for the routines that move
  // many cells or headers inside their own entry; same events.
  void PutElem(int32_t ACol, int32_t ARow, double Value);
  void PutCellState(int32_t ACol, int32_t ARow, uint8_t Value);
  void PutColName(int32_t ColNr, std::string_view HLine);
  void PutRowName(int32_t RowNr, std::string_view HLine);
  void PutColAttrib(int32_t ColNr, int32_t Attrib);
  void PutRowAttrib(int32_t RowNr, int32_t Attrib);
  void PutMScaleType(int32_t ColNr, TMScaleType Value);
  int32_t SlotOfLabel(int32_t Col, std::string_view ID, bool IgnoreCase) const;
  bool RowHasState(int32_t row, uint8_t CellState) const;
  void SwapColumns(int32_t c1, int32_t c2);
  void SwapRows(int32_t r1, int32_t r2);
  // A value into NumericData as its SetVal stores it, then MatrixChanged.
  void StoreValue(int32_t ACol, int32_t ARow, double Value);
  // What the matrix's OnChange runs: the table's hook is run as the table's
  // own code (FollowMatrix), anything else through the matrix.
  void MatrixChanged();
  // DataHasChanged's body.
  void FollowMatrix();
  // Fires OnChange: the learner's hook as library code, anything else as
  // the application's.
  void FireChange();
  // ProcessXmlTag's body.
  void ApplyXmlTag(TDTxmlTags xmlTag, std::string_view Attr, std::string_view Content, std::string_view Section,
                   int32_t Column);
  // The headers and states at a new size, built aside and committed after
  // BeforeCommit ran (which may raise: then nothing changed).  No event.
  void ResizeArrays(int32_t NrCols, int32_t NrRows, const std::function<void()>& BeforeCommit);
  // Stores a label slot of any column without events.
  void PutID(int32_t Col, int32_t Slot, std::string_view ID);
  void MoveRow(int32_t From, int32_t To);
  void MoveColumn(int32_t From, int32_t To);
  void ClearRow(int32_t ix);
  void ClearColumn(int32_t ix);
  void FinalExchangeEvents();
  template <class Less>
  bool SortRowsBy(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, Less less);
  template <class Less>
  bool SortColsBy(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, Less less);
  void SwapColumnHeaders(int32_t c1, int32_t c2);
  // NumericData's comb sorts with the table's hooks run as its own code.
  void CombSortRows(int32_t SortColIx, bool Ascending, int32_t LowCol, int32_t LowRow, int32_t HighCol,
                    int32_t HighRow);
  void CombSortCols(int32_t SortRowIx, bool Ascending, int32_t LowCol, int32_t LowRow, int32_t HighCol,
                    int32_t HighRow);
  // ExchangeDuringSort's moves, and what the matrix's OnSortExchange runs
  // (the table's hook as its own code, anything else through the matrix).
  void MoveOnExchange(uint8_t ExchgWhat, int32_t index1, int32_t index2, int32_t first, int32_t last);
  void MatrixSortExchange(uint8_t ExchgWhat, int32_t index1, int32_t index2, int32_t first, int32_t last);
  bool SortRowsByPermutation(int32_t SortColIx, bool Ascending, int32_t LowCol, int32_t LowRow, int32_t HighCol,
                             int32_t HighRow);
  // The repaired block, limited to what the matrix holds; false when empty.
  bool Block(int32_t& LowCol, int32_t& LowRow, int32_t& HighCol, int32_t& HighRow) const;
  // Visit(scale, value) for the cells of the class in the block, column by
  // column, each from its lowest row up.
  template <class Fn>
  void ForCells(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, TCellClass Class,
                Fn&& Visit) const;
  // Whether every cell of a repaired block is a numeric cell.
  bool AllNumeric(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow) const;
  // The cells' values.
  std::vector<double> Gather(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, TCellClass Class) const;
  int32_t CountStates(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, uint8_t Bit) const;
  double SumOf(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, TCellClass Class, bool Squares,
               int32_t& NumData) const;
  // Rest (when given) receives what the double Mean cannot hold of the mean;
  // StdDev the square root of the variance (1 as it is for fewer than three
  // values), taken before rounding to a double.
  int32_t MeanVarOf(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, TCellClass Class,
                    double& Mean, double& Variance, long double* Rest = nullptr, double* StdDev = nullptr) const;
  int32_t MinMaxOf(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, TCellClass Class,
                   bool RoundCategories, double& Minimum, double& Maximum) const;
  bool QuartilesOf(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, TCellClass Class, double& Q1,
                   double& Q2, double& Q3, int32_t& NumData) const;
  double PercentileOf(double prob, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                      TCellClass Class, int32_t& NumData) const;
  void ShiftAndScale(int32_t k, bool ByRow, double m, long double Rest, double d);
  void TransformRows(TVector* Means, TVector* StdDevs, bool Scale, const char* Refusal);
  // Takes the size and all contents of Src (comment too unless KeepComment),
  // then fires the events of a whole-table read.
  void TakeContents(TDataTable& Src, bool KeepComment);
  // Takes back the contents of a spent copy of this table, allocating
  // nothing and firing nothing.
  void Restore(TDataTable& Backup);
  // Places Src's block at (PosX, PosY) as ReadFromASC describes.
  void PlaceBlock(TDataTable& Src, int32_t PosX, int32_t PosY, bool ColNames, bool RowNames, bool RowAttribs,
                  bool IDs);
  // Read an ASC text (none: -1) into a scratch table, then take it whole as
  // ImportASC does (with Cust its custom fields too) or place its block as
  // ReadFromASC does (Text is read only once the position fits).
  int32_t ImportAscText(const std::optional<std::string>& Text, TStr2DArray* Cust);
  int32_t PlaceAscText(const std::function<std::optional<std::string>()>& Text, int32_t PosX, int32_t PosY,
                       bool ReplaceIDs);
  template <class Sink>
  void WriteXml(const Sink& Line, bool CreateHeader, int32_t Precision, std::string_view DataID) const;
  // The XML form read from an input's lines and tags; Bytes is what the
  // input holds at most.
  bool ReadXml(const std::function<bool(std::string&)>& NextLine,
               const std::function<int32_t(std::string&, std::string&, bool&)>& NextTag, int64_t Bytes,
               std::string_view DataID);
  int64_t FXmlLimit = INT64_MAX;  // the bytes the input being read holds

  std::string FComment;
  std::vector<int32_t> FRowAtt;
  std::vector<int32_t> FColAtt;
  std::vector<TVTypeSpec> FVType;
  std::vector<uint8_t> FCState;  // column by column, NrOfRows bytes each
  std::vector<TDTNameStr> FColName;
  std::vector<TDTNameStr> FRowName;
  int32_t FNrOfCols = 0;
  int32_t FNrOfRows = 0;
  bool FSortIncludeHd = false;
  bool FExtMatAssigned = false;
  std::unique_ptr<TMatrix> FOwnedMatrix;
  TMatrix* FNumericData = nullptr;
};

}  // namespace qel
