// TDataTable: insertion and removal of rows and columns, removal of marked
// rows, exchanges and mirrors, the sorts through the matrix with their
// exchange relay, the sorts by names and attributes, and the searches.
#include <algorithm>
#include <new>
#include <numeric>
#include <utility>
#include <vector>

#include "qel/analysis/detail/NoMemory.h"
#include "qel/core/Qel_stringl.h"
#include "qel/analysis/Qel_datatable.h"
#include "qel/numerics/Qel_math1.h"
#include "qel/analysis/detail/DataTable.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/detail/NoCancel.h"
#include "qel/core/detail/Entry.h"

namespace qel {

using namespace detail;

// ---- moving rows and columns through the accessors --------------------------------------------
//
// These run inside the entries of the routines that call them, and move
// every cell through the setters' bodies: the events of each step as the
// accessors fire them.  Names and labels change hands (the row or column
// they leave is overwritten or cut off next), so that once the table has its
// size nothing is allocated and a lack of memory leaves the table as it was.

void TDataTable::MoveRow(int32_t From, int32_t To) {
  // The attribute is stored first, and storing it can run a handler that changes the table size.
  // The range test for the name therefore comes after it, and the loop below reads FNrOfCols
  // afresh on each turn.
  PutRowAttrib(To, RowAttrib(From));
  if (To >= 1 && To <= FNrOfRows) {
    // Row numbers start at 1 and the name vector at 0, hence the -1. The source name is left in an
    // unspecified state by the move, so the caller must overwrite or cut off row From afterwards.
    // A From outside the table gives an empty name.
    FRowName[To - 1] = From >= 1 && From <= FNrOfRows ? std::move(FRowName[From - 1]) : std::string();
    detail::CallApplication(OnChangeNames, this);
  }
  for (int32_t c = 1; c <= FNrOfCols; ++c) {
    PutElem(c, To, Elem(c, From));
    PutCellState(c, To, CellState(c, From));
  }
}

// Resets attribute, name, values and states through the same setters as MoveRow, so a cleared row
// fires its events too. InsertRow needs this because the row it opens up still holds the values
// and states that were copied onward.
void TDataTable::ClearRow(int32_t ix) {
  PutRowAttrib(ix, 0);
  PutRowName(ix, "");
  for (int32_t c = 1; c <= FNrOfCols; ++c) {
    PutElem(c, ix, 0);
    PutCellState(c, ix, 0);
  }
}

// The scale goes first, so that values moving into a categorical column are
// rounded by the rule of the column they come from and go to.  Every label
// slot moves with its column, whatever the scale.
void TDataTable::MoveColumn(int32_t From, int32_t To) {
  PutColAttrib(To, ColAttrib(From));
  if (To >= 1 && To <= FNrOfCols) {
    FColName[To - 1] = From >= 1 && From <= FNrOfCols ? std::move(FColName[From - 1]) : std::string();
    detail::CallApplication(OnChangeNames, this);
  }
  PutMScaleType(To, MScaleType(From));
  // One OnChangeSetup per label slot, as storing them one by one fires.
  if (To != From && From >= 1 && From <= FNrOfCols && To >= 1 && To <= FNrOfCols)
    FVType[To - 1].IDs = std::move(FVType[From - 1].IDs);
  for (int32_t slot = 1; slot <= MaxNominalIDs; ++slot) detail::CallApplication(OnChangeSetup, this);
  for (int32_t r = 1; r <= FNrOfRows; ++r) {
    PutElem(To, r, Elem(From, r));
    PutCellState(To, r, CellState(From, r));
  }
}

void TDataTable::ClearColumn(int32_t ix) {
  PutColAttrib(ix, 0);
  PutColName(ix, "");
  // The scale goes back to stInterval before the labels and values are reset, so the zeros stored
  // below meet the new scale and not the old one.
  PutMScaleType(ix, stInterval);
  for (int32_t slot = 1; slot <= MaxNominalIDs; ++slot) {
    PutID(ix, slot, "");
    detail::CallApplication(OnChangeSetup, this);
  }
  for (int32_t r = 1; r <= FNrOfRows; ++r) {
    PutElem(ix, r, 0);
    PutCellState(ix, r, 0);
  }
}

void TDataTable::InsertRow(int32_t ix) {
  detail::Entry(this, [&] {
    // A position one past the last row is allowed and appends. Anything else outside the table
    // returns without a change or an event.
    if (ix < 1 || ix > FNrOfRows + 1) return;
    Resize(FNrOfCols, FNrOfRows + 1);
    // FNrOfRows already counts the new row here. The walk runs from the bottom up so that no row
    // is overwritten before it has moved: inserting at 2 into 4 rows moves 4 to 5, 3 to 4 and 2 to
    // 3, and then row 2 is cleared. When appending, the loop does not run.
    for (int32_t r = FNrOfRows; r > ix; --r) MoveRow(r - 1, r);
    ClearRow(ix);
    ChangedSetup();
  });
}

void TDataTable::InsertColumn(int32_t ix) {
  detail::Entry(this, [&] {
    if (ix < 1 || ix > FNrOfCols + 1) return;
    Resize(FNrOfCols + 1, FNrOfRows);
    // As in InsertRow, the highest column moves first. Starting at ix would spread one column's
    // content over all the columns behind it.
    for (int32_t c = FNrOfCols; c > ix; --c) MoveColumn(c - 1, c);
    ClearColumn(ix);
    ChangedSetup();
  });
}

void TDataTable::RemoveRow(int32_t ix) {
  detail::Entry(this, [&] {
    // The last remaining row cannot be removed; the call then does nothing.
    if (ix < 1 || ix > FNrOfRows || FNrOfRows <= 1) return;
    {
      THookPause pause(*this);
      // The walk goes upward, the reverse of InsertRow, because each target has already been given
      // up. Removing row 2 of 5 moves 3 to 2, 4 to 3 and 5 to 4, and Shrink then cuts off row 5,
      // whose content now stands in row 4.
      for (int32_t r = ix; r < FNrOfRows; ++r) MoveRow(r + 1, r);
      Shrink(FNrOfCols, FNrOfRows - 1);
    }
    // This stands outside the block so that the pause has ended before the change is announced.
    ChangedSetup();
  });
}

void TDataTable::RemoveColumn(int32_t ix) {
  detail::Entry(this, [&] {
    if (ix < 1 || ix > FNrOfCols || FNrOfCols <= 1) return;
    {
      THookPause pause(*this);
      // Columns close the gap from left to right, and the last one, by then a leftover, is cut off
      // by Shrink. Shrinking first would lose the last column.
      for (int32_t c = ix; c < FNrOfCols; ++c) MoveColumn(c + 1, c);
      Shrink(FNrOfCols - 1, FNrOfRows);
    }
    ChangedSetup();
  });
}

// The test is a bit mask: a cell counts if it shares at least one bit with CellState, so a mask of
// 0 matches nothing. It opens no entry of its own, and RemoveMarkedRows calls it for each row
// inside the entry it already holds.
bool TDataTable::RowHasState(int32_t row, uint8_t CellState) const {
  if (row < 1 || row > FNrOfRows) return false;
  for (int32_t c = 1; c <= FNrOfCols; ++c)
    if (FCState[StateIx(c, row)] & CellState) return true;
  return false;
}

bool TDataTable::IfRowHasCellState(int32_t row, uint8_t CellState) const {
  return detail::Entry(this, [&] { return RowHasState(row, CellState); });
}

bool TDataTable::IfColHasCellState(int32_t col, uint8_t CellState) const {
  return detail::Entry(this, [&] {
    if (col < 1 || col > FNrOfCols) return false;
    // The states of one column lie next to each other, row after row, so the column can be scanned
    // as one run of FNrOfRows bytes.
    const auto first = FCState.begin() + static_cast<ptrdiff_t>(StateIx(col, 1));
    return std::any_of(first, first + FNrOfRows, [CellState](uint8_t s) { return (s & CellState) != 0; });
  });
}

int32_t TDataTable::RemoveMarkedRows(int32_t FirstRow, int32_t LastRow, uint8_t CState) {
  return detail::Entry(this, [&]() -> int32_t {
    // The pair 0, 0 stands for the whole table. In a table without rows this gives the range 1 to
    // 0, which the test further down answers with 0 rows removed, not with the error result -1.
    if (FirstRow == 0 && LastRow == 0) {
      FirstRow = 1;
      LastRow = FNrOfRows;
    } else if (FirstRow < 1 || FirstRow > FNrOfRows || LastRow < 1 || LastRow > FNrOfRows) {
      return -1;
    }
    if (FirstRow > LastRow) return 0;
    // One extra element lets row numbers from 1 index the vector directly. All rows are marked
    // before anything moves, because compaction overwrites the states that the marks are taken
    // from.
    std::vector<bool> marked(static_cast<size_t>(FNrOfRows) + 1, false);
    int32_t removed = 0;
    for (int32_t r = FirstRow; r <= LastRow; ++r)
      if (RowHasState(r, CState)) {
        marked[r] = true;
        ++removed;
      }
    // Leaving here avoids the change events, and it also guarantees that the search for the first
    // marked row below comes to an end.
    if (removed == 0) return 0;
    {
      THookPause pause(*this);
      TMatrix& m = *FNumericData;
      // Rows above the first marked one stay where they are. With rows 2 and 4 of 6 marked, to
      // starts at 2; row 3 goes to 2, 5 to 3 and 6 to 4, and the table shrinks to 6 - 2 = 4 rows.
      // Each row moves at most once, however many are removed.
      int32_t to = FirstRow;
      while (!marked[to]) ++to;
      // The walk goes on to the end of the table and not just to LastRow, since the unmarked rows
      // behind the range must close up as well.
      for (int32_t from = to + 1; from <= FNrOfRows; ++from) {
        if (marked[from]) continue;
        FRowName[to - 1] = std::move(FRowName[from - 1]);
        FRowAtt[to - 1] = FRowAtt[from - 1];
        for (int32_t c = 1; c <= FNrOfCols; ++c) {
          m.SetVal(c, to, Elem(c, from));  // rounded in a categorical column, as RemoveRow does
          FCState[StateIx(c, to)] = FCState[StateIx(c, from)];
        }
        ++to;
      }
      Shrink(FNrOfCols, FNrOfRows - removed);
    }
    ChangedSetup();
    return removed;
  });
}

// ---- exchanges and mirrors ---------------------------------------------------------------------

void TDataTable::FinalExchangeEvents() {
  FireChange();
  detail::CallApplication(OnChangeCellState, this);
  detail::CallApplication(OnChangeAttrib, this);
  detail::CallApplication(OnChangeNames, this);
  detail::CallApplication(OnChangeSetup, this);
}

void TDataTable::SwapColumns(int32_t c1, int32_t c2) {
  if (c1 < 1 || c1 > FNrOfCols || c2 < 1 || c2 > FNrOfCols) return;
  {
    THookPause pause(*this);
    FNumericData->ExchangeColumns(c1, c2);
    // Both attributes are read before either is stored; otherwise the second store would write
    // back the value the first had just put there.
    const int32_t a1 = ColAttrib(c1), a2 = ColAttrib(c2);
    PutColAttrib(c1, a2);
    PutColAttrib(c2, a1);
    // The names change places (an event for each, as two stores fire).
    const auto inside = [this, c1, c2] { return c1 <= FNrOfCols && c2 <= FNrOfCols; };  // a handler may cut the table
    if (inside()) std::swap(FColName[c1 - 1], FColName[c2 - 1]);
    detail::CallApplication(OnChangeNames, this);
    detail::CallApplication(OnChangeNames, this);
    for (int32_t r = 1; r <= FNrOfRows; ++r) {
      const uint8_t s1 = CellState(c1, r), s2 = CellState(c2, r);
      PutCellState(c1, r, s2);
      PutCellState(c2, r, s1);
    }
    // The whole column type changes places, scale and labels together. It goes by direct swap and
    // not through PutMScaleType, and the range is tested again because the state setters above may
    // have run handlers.
    if (inside()) std::swap(FVType[c1 - 1], FVType[c2 - 1]);
  }
  // The closing events come after the pause has ended. A call refused for its range never gets
  // here and fires nothing.
  FinalExchangeEvents();
}

void TDataTable::SwapRows(int32_t r1, int32_t r2) {
  if (r1 < 1 || r1 > FNrOfRows || r2 < 1 || r2 > FNrOfRows) return;
  {
    THookPause pause(*this);
    FNumericData->ExchangeRows(r1, r2);
    const int32_t a1 = RowAttrib(r1), a2 = RowAttrib(r2);
    PutRowAttrib(r1, a2);
    PutRowAttrib(r2, a1);
    if (r1 <= FNrOfRows && r2 <= FNrOfRows) std::swap(FRowName[r1 - 1], FRowName[r2 - 1]);
    detail::CallApplication(OnChangeNames, this);
    detail::CallApplication(OnChangeNames, this);
    for (int32_t c = 1; c <= FNrOfCols; ++c) {
      const uint8_t s1 = CellState(c, r1), s2 = CellState(c, r2);
      PutCellState(c, r1, s2);
      PutCellState(c, r2, s1);
    }
  }
  FinalExchangeEvents();
}

void TDataTable::ExchangeColumns(int32_t c1, int32_t c2) {
  detail::Entry(this, [&] { SwapColumns(c1, c2); });
}

void TDataTable::ExchangeRows(int32_t r1, int32_t r2) {
  detail::Entry(this, [&] { SwapRows(r1, r2); });
}

void TDataTable::MirrorColumns() {
  detail::Entry(this, [&] {
    // The pairs close in from both ends, and a middle column stays put: with 5 columns, 5 and 1
    // change places, then 4 and 2, and the loop stops at 3.
    for (int32_t hi = FNrOfCols, lo = 1; hi > lo; --hi, ++lo) SwapColumns(hi, lo);
    // Each SwapColumns has already fired these events for its own pair. This last round also
    // reaches the application when there was no pair to exchange.
    FinalExchangeEvents();
  });
}

void TDataTable::MirrorRows() {
  detail::Entry(this, [&] {
    for (int32_t hi = FNrOfRows, lo = 1; hi > lo; --hi, ++lo) SwapRows(hi, lo);
    FinalExchangeEvents();
  });
}

// ---- sorts through the matrix --------------------------------------------------------------------

// Nobody but the table listens to the exchanges: the keys are sorted with
// their row numbers, and values, states and headers then move once, each to
// the place the exchanges would have taken it.  Distinct keys have only one
// sorted order, which any sort finds; keys with ties or NaN go through the
// same comb sort as the matrix's, whose exchanges decide where equal keys
// end up.  False, with nothing done, where the sort is left to the matrix.
bool TDataTable::SortRowsByPermutation(int32_t SortColIx, bool Ascending, int32_t LowCol, int32_t LowRow,
                                       int32_t HighCol, int32_t HighRow) {
  TMatrix& m = *FNumericData;
  // A handler in OnSortExchange has to be told of each single exchange, which a one-step move
  // cannot offer. The sizes must agree because the same indices are used for the matrix columns
  // and for the table's states and names.
  if (OnSortExchange || SortColIx < 1 || SortColIx > FNrOfCols || m.NrOfColumns() != FNrOfCols ||
      m.NrOfRows() != FNrOfRows)
    return false;
  // The limits are by-value parameters, so adjusting them here leaves the caller's own values
  // untouched for CombSortRows when the result is false.
  MakeValidColRange(LowCol, HighCol);
  MakeValidRowRange(LowRow, HighRow);
  if (HighRow - LowRow <= 0) return false;
  const int32_t n = HighRow - LowRow + 1;
  struct TKey {
    double key;
    int32_t row;
  };
  std::vector<TKey> order;
  std::vector<int32_t> perm;  // perm[k]: the row (0-based within the range) that goes to place k
  std::vector<double> values;
  std::vector<uint8_t> states;
  std::vector<TDTNameStr> names;
  std::vector<int32_t> attribs;
  // All buffers are obtained before any cell moves. If memory runs short, the table is still
  // unchanged and the caller falls back to the sort that exchanges in place.
  try {
    order.resize(static_cast<size_t>(n));
    perm.resize(static_cast<size_t>(n));
    values.resize(static_cast<size_t>(n));
    states.resize(static_cast<size_t>(n));
    if (FSortIncludeHd) {
      names.assign(FRowName.begin() + (LowRow - 1), FRowName.begin() + HighRow);
      attribs.assign(FRowAtt.begin() + (LowRow - 1), FRowAtt.begin() + HighRow);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  const double* key = m.Col(SortColIx) + (LowRow - 1);
  // Only a NaN differs from itself. NaN must be kept away from std::sort, whose comparison needs a
  // consistent order and would otherwise have undefined behaviour.
  bool distinct = !std::any_of(key, key + n, [](double x) { return x != x; });
  if (distinct) {
    for (int32_t k = 0; k < n; ++k) order[k] = {key[k], k};
    if (Ascending)
      std::sort(order.begin(), order.end(), [](const TKey& a, const TKey& b) { return a.key < b.key; });
    else
      std::sort(order.begin(), order.end(), [](const TKey& a, const TKey& b) { return a.key > b.key; });
    // After sorting, equal keys are neighbours, so comparing adjacent pairs finds every tie. 0.0
    // and -0.0 count as a tie too.
    for (int32_t k = 1; k < n && distinct; ++k) distinct = order[k].key != order[k - 1].key;
    // Ascending keys 30, 10, 20 give perm 1, 2, 0: place 0 takes its content from row 1. If there
    // was a tie, perm is filled anew below.
    for (int32_t k = 0; k < n; ++k) perm[k] = order[k].row;
  }
  if (!distinct) {
    // The keys in one array and the rows in another, so that the passes
    // read nothing but keys.
    double* keys = values.data();
    // The values buffer serves here as a working copy of the keys, so the matrix column itself
    // stays unsorted until the final move. Sorting it in place would make that move apply the
    // permutation twice.
    std::copy(key, key + n, keys);
    std::iota(perm.begin(), perm.end(), 0);
    auto exchange = [&](int32_t i, int32_t j) {
      std::swap(keys[i], keys[j]);
      std::swap(perm[i], perm[j]);
    };
    if (Ascending)
      math1::CombSort(0, n - 1, n - 1, [&](int32_t i, int32_t j) { return keys[j] < keys[i]; }, exchange, [] {});
    else
      math1::CombSort(0, n - 1, n - 1, [&](int32_t i, int32_t j) { return keys[j] > keys[i]; }, exchange, [] {});
  }
  // By now perm is final and the keys in values are no longer needed, so the buffer can hold each
  // column's old content while the column is rewritten from it.
  auto move = [&](double* x) {
    std::copy(x, x + n, values.begin());
    for (int32_t k = 0; k < n; ++k) x[k] = values[perm[k]];
  };
  for (int32_t c = LowCol; c <= HighCol; ++c) move(m.Col(c) + (LowRow - 1));
  // A key column outside the block is sorted along with it, but its cell states are not: the loop
  // below covers LowCol to HighCol only, as the exchanges of CombSortRows do.
  if (SortColIx < LowCol || SortColIx > HighCol) move(m.Col(SortColIx) + (LowRow - 1));
  for (int32_t c = LowCol; c <= HighCol; ++c) {
    uint8_t* s = FCState.data() + StateIx(c, LowRow);
    std::copy(s, s + n, states.begin());
    for (int32_t k = 0; k < n; ++k) s[k] = states[perm[k]];
  }
  if (FSortIncludeHd)
    for (int32_t k = 0; k < n; ++k) {
      // Moving the strings out is possible because perm names each row exactly once.
      FRowName[LowRow - 1 + k] = std::move(names[perm[k]]);
      FRowAtt[LowRow - 1 + k] = attribs[perm[k]];
    }
  MatrixChanged();
  return true;
}

// NumericData's comb sorts, run by the table: the same exchanges as the
// matrix's SortRows and SortCols make, with the table's hooks run as its own
// code.
void TDataTable::CombSortRows(int32_t SortColIx, bool Ascending, int32_t LowCol, int32_t LowRow, int32_t HighCol,
                              int32_t HighRow) {
  TMatrix& m = *FNumericData;
  if (SortColIx < 1 || SortColIx > m.NrOfColumns()) return;
  m.MakeValidColRange(LowCol, HighCol);
  m.MakeValidRowRange(LowRow, HighRow);
  if (HighRow - LowRow <= 0) return;
  const bool keyOutside = SortColIx < LowCol || SortColIx > HighCol;
  // The key is read from the matrix at every comparison, so it follows the exchanges made so far.
  // This works only because each exchange also moves the key column, inside the block or through
  // keyOutside.
  const auto key = [&](int32_t r) { return m.Col(SortColIx)[r - 1]; };
  math1::CombSort(
      LowRow, HighRow, HighRow - LowRow,
      [&](int32_t i, int32_t j) { return Ascending ? key(j) < key(i) : key(j) > key(i); },
      [&](int32_t i, int32_t j) {
        for (int32_t c = LowCol; c <= HighCol; ++c) std::swap(m.Col(c)[i - 1], m.Col(c)[j - 1]);
        if (keyOutside) std::swap(m.Col(SortColIx)[i - 1], m.Col(SortColIx)[j - 1]);
        // The 2 tells the receiver that rows were exchanged, with first and last as columns;
        // CombSortCols passes 1 and a range of rows.
        MatrixSortExchange(2, i, j, LowCol, HighCol);
      },
      [] {});
  MatrixChanged();
}

void TDataTable::CombSortCols(int32_t SortRowIx, bool Ascending, int32_t LowCol, int32_t LowRow, int32_t HighCol,
                              int32_t HighRow) {
  TMatrix& m = *FNumericData;
  if (SortRowIx < 1 || SortRowIx > m.NrOfRows()) return;
  m.MakeValidColRange(LowCol, HighCol);
  m.MakeValidRowRange(LowRow, HighRow);
  if (HighCol - LowCol <= 0) return;
  const bool keyOutside = SortRowIx < LowRow || SortRowIx > HighRow;
  const auto key = [&](int32_t c) { return m.Col(c)[SortRowIx - 1]; };
  math1::CombSort(
      LowCol, HighCol, HighCol - LowCol,
      [&](int32_t i, int32_t j) { return Ascending ? key(j) < key(i) : key(j) > key(i); },
      [&](int32_t i, int32_t j) {
        // The end pointer is one past HighRow, so rows LowRow to HighRow inclusive are exchanged.
        // An empty row range is skipped, since it would give swap_ranges an end before its start.
        if (LowRow <= HighRow && m.NrOfRows() > 0)
          std::swap_ranges(m.Col(i) + (LowRow - 1), m.Col(i) + HighRow, m.Col(j) + (LowRow - 1));
        if (keyOutside) std::swap(m.Col(i)[SortRowIx - 1], m.Col(j)[SortRowIx - 1]);
        MatrixSortExchange(1, i, j, LowRow, HighRow);
      },
      [] {});
  MatrixChanged();
}

void TDataTable::SortRows(int32_t SortColIx, bool Ascending, int32_t LowCol, int32_t LowRow, int32_t HighCol,
                          int32_t HighRow, bool IncludeHeaders) {
  detail::Entry(this, [&] {
    // This must be set before the sort starts: both SortRowsByPermutation and MoveOnExchange read
    // it to decide whether names and attributes travel with the cells.
    FSortIncludeHd = IncludeHeaders;
    if (!SortRowsByPermutation(SortColIx, Ascending, LowCol, LowRow, HighCol, HighRow))
      CombSortRows(SortColIx, Ascending, LowCol, LowRow, HighCol, HighRow);
    if (IncludeHeaders) {
      ChangedNames();
      ChangedAttrib();
    }
  });
}

void TDataTable::SortCols(int32_t SortRowIx, bool Ascending, int32_t LowCol, int32_t LowRow, int32_t HighCol,
                          int32_t HighRow, bool IncludeHeaders) {
  detail::Entry(this, [&] {
    FSortIncludeHd = IncludeHeaders;
    CombSortCols(SortRowIx, Ascending, LowCol, LowRow, HighCol, HighRow);
    if (IncludeHeaders) {
      ChangedNames();
      ChangedAttrib();
    }
  });
}

// Swaps attribute, scale with labels, and name without checking the indices or firing events;
// callers pass column numbers within the table and announce the change themselves.
void TDataTable::SwapColumnHeaders(int32_t c1, int32_t c2) {
  std::swap(FColAtt[c1 - 1], FColAtt[c2 - 1]);
  std::swap(FVType[c1 - 1], FVType[c2 - 1]);
  std::swap(FColName[c1 - 1], FColName[c2 - 1]);
}

// Brings the table's own data into step with one exchange the matrix has made. Any ExchgWhat other
// than 1 is taken as rows. Indices outside the table are ignored and first and last are clipped to
// it, so only states the table really has are touched.
void TDataTable::MoveOnExchange(uint8_t ExchgWhat, int32_t index1, int32_t index2, int32_t first, int32_t last) {
  if (ExchgWhat == 1) {
    if (index1 >= 1 && index1 <= FNrOfCols && index2 >= 1 && index2 <= FNrOfCols) {
      if (FSortIncludeHd) SwapColumnHeaders(index1, index2);
      uint8_t* s1 = FCState.data() + StateIx(index1, 1);
      uint8_t* s2 = FCState.data() + StateIx(index2, 1);
      for (int32_t i = std::max(first, 1), e = std::min(last, FNrOfRows); i <= e; ++i) std::swap(s1[i - 1], s2[i - 1]);
    }
  } else if (index1 >= 1 && index1 <= FNrOfRows && index2 >= 1 && index2 <= FNrOfRows) {
    if (FSortIncludeHd) {
      std::swap(FRowAtt[index1 - 1], FRowAtt[index2 - 1]);
      std::swap(FRowName[index1 - 1], FRowName[index2 - 1]);
    }
    uint8_t* s = FCState.data();
    for (int32_t i = std::max(first, 1), e = std::min(last, FNrOfCols); i <= e; ++i)
      std::swap(s[StateIx(i, index1)], s[StateIx(i, index2)]);
  }
}

void TDataTable::MatrixSortExchange(uint8_t ExchgWhat, int32_t index1, int32_t index2, int32_t first, int32_t last) {
  // The target call yields null when the matrix's handler is not of the table's hook type. The
  // exchange then goes through the matrix's event, and neither MoveOnExchange nor the table's
  // OnSortExchange is called from here.
  if (!FNumericData->OnSortExchange.target<TMatrixSortHook>()) {
    FNumericData->SortExchange(ExchgWhat, index1, index2, first, last);  // the application's own handler
    return;
  }
  MoveOnExchange(ExchgWhat, index1, index2, first, last);
  detail::CallApplication(OnSortExchange, this, ExchgWhat, index1, index2, first, last);
}

void TDataTable::ExchangeDuringSort(TObject* /*Sender*/, uint8_t ExchgWhat, int32_t index1, int32_t index2,
                                    int32_t first, int32_t last) {
  // Performs the same two steps as MatrixSortExchange, but in an entry of its own; that function
  // is called from sorts which already run inside one.
  detail::Entry(this, [&] {
    MoveOnExchange(ExchgWhat, index1, index2, first, last);
    detail::CallApplication(OnSortExchange, this, ExchgWhat, index1, index2, first, last);
  });
}

// ---- sorts by names and attributes ---------------------------------------------------------------

namespace {
// Only the ASCII letters are folded, 'A' (65) to 'a' (97) for example. Bytes of multi-byte
// characters pass through unchanged.
char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Negative, 0 or positive as a is before, equal to or after b by byte codes,
// a prefix first; with IgnoreCase A..Z count as a..z.
int CompareNames(std::string_view a, std::string_view b, bool IgnoreCase) {
  if (!IgnoreCase) return a.compare(b);
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // The casts to unsigned matter where char is signed: without them bytes from 128 up would be
    // negative and sort before the ASCII letters, unlike in the case-sensitive branch.
    const auto x = static_cast<unsigned char>(Fold(a[i])), y = static_cast<unsigned char>(Fold(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}
}  // namespace

// Less(i, j) tells whether row i's key comes before row j's.  False, with
// nothing done, for a block of one row.
template <class Less>
bool TDataTable::SortRowsBy(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, Less less) {
  MakeValidColRange(LowCol, HighCol);
  MakeValidRowRange(LowRow, HighRow);
  if (HighRow - LowRow <= 0) return false;
  TMatrix& m = *FNumericData;
  math1::CombSort(
      LowRow, HighRow, HighRow - LowRow, [&](int32_t i, int32_t j) { return less(j, i); },
      [&](int32_t i, int32_t j) {
        // Name and attribute travel with every exchange, whatever FSortIncludeHd says, because one
        // of them is the sort key. The comparison reads these same vectors, so it would not see
        // any progress if they stayed behind.
        std::swap(FRowName[i - 1], FRowName[j - 1]);
        std::swap(FRowAtt[i - 1], FRowAtt[j - 1]);
        for (int32_t c = LowCol; c <= HighCol; ++c) {
          // The first value is kept in x because the next store overwrites it. Only columns LowCol
          // to HighCol take part; cells outside them stay while their row's header moves.
          const double x = m.GetVal(c, i);
          StoreValue(c, i, m.GetVal(c, j));
          StoreValue(c, j, x);
          std::swap(FCState[StateIx(c, i)], FCState[StateIx(c, j)]);
        }
        detail::CallApplication(OnSortExchange, this, 2, i, j, LowCol, HighCol);
      },
      [] {});
  ChangedData();
  // The result tells the caller to announce changed names or attributes as well; for a single row
  // neither that nor ChangedData is fired.
  return true;
}

template <class Less>
bool TDataTable::SortColsBy(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, Less less) {
  MakeValidColRange(LowCol, HighCol);
  MakeValidRowRange(LowRow, HighRow);
  if (HighCol - LowCol <= 0) return false;
  TMatrix& m = *FNumericData;
  math1::CombSort(
      LowCol, HighCol, HighCol - LowCol, [&](int32_t i, int32_t j) { return less(j, i); },
      [&](int32_t i, int32_t j) {
        // The whole header moves, scale and labels included, before the cells are stored, so each
        // value arrives in a column that already has the scale it came with.
        SwapColumnHeaders(i, j);
        for (int32_t r = LowRow; r <= HighRow; ++r) {
          const double x = m.GetVal(i, r);
          StoreValue(i, r, m.GetVal(j, r));
          StoreValue(j, r, x);
          std::swap(FCState[StateIx(i, r)], FCState[StateIx(j, r)]);
        }
        detail::CallApplication(OnSortExchange, this, 1, i, j, LowRow, HighRow);
      },
      [] {});
  ChangedData();
  return true;
}

namespace {
// Orders of 1-based positions by attribute or name.
auto AttribOrder(const std::vector<int32_t>& a, bool Ascending) {
  // The vector is held by reference, not copied: it must outlive the returned function, and the
  // exchanges made during the sort are visible to the next comparison.
  return [&a, Ascending](int32_t i, int32_t j) { return Ascending ? a[i - 1] < a[j - 1] : a[i - 1] > a[j - 1]; };
}

auto NameOrder(const std::vector<TDTNameStr>& n, bool Ascending, bool IgnoreCase) {
  return [&n, Ascending, IgnoreCase](int32_t i, int32_t j) {
    const int c = CompareNames(n[i - 1], n[j - 1], IgnoreCase);
    // Descending order tests for c > 0 instead of negating the ascending test, so equal names
    // count as neither before nor after each other and are not exchanged.
    return Ascending ? c < 0 : c > 0;
  };
}
}  // namespace

void TDataTable::SortRowAttributes(bool Ascending, int32_t LowCol, int32_t LowRow, int32_t HighCol,
                                   int32_t HighRow) {
  detail::Entry(this, [&] {
    if (SortRowsBy(LowCol, LowRow, HighCol, HighRow, AttribOrder(FRowAtt, Ascending))) ChangedAttrib();
  });
}

void TDataTable::SortRowNames(bool Ascending, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow) {
  detail::Entry(this, [&] {
    // This overload compares by byte codes, so all of A..Z come before a..z; the one with
    // IgnoreCase does the work.
    SortRowNames(Ascending, false, LowCol, LowRow, HighCol, HighRow);
  });
}

void TDataTable::SortRowNames(bool Ascending, bool IgnoreCase, int32_t LowCol, int32_t LowRow, int32_t HighCol,
                              int32_t HighRow) {
  detail::Entry(this, [&] {
    if (SortRowsBy(LowCol, LowRow, HighCol, HighRow, NameOrder(FRowName, Ascending, IgnoreCase))) ChangedNames();
  });
}

void TDataTable::SortColAttributes(bool Ascending, int32_t LowCol, int32_t LowRow, int32_t HighCol,
                                   int32_t HighRow) {
  detail::Entry(this, [&] {
    if (SortColsBy(LowCol, LowRow, HighCol, HighRow, AttribOrder(FColAtt, Ascending))) ChangedAttrib();
  });
}

void TDataTable::SortColNames(bool Ascending, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow) {
  detail::Entry(this, [&] {
    SortColNames(Ascending, false, LowCol, LowRow, HighCol, HighRow);
  });
}

void TDataTable::SortColNames(bool Ascending, bool IgnoreCase, int32_t LowCol, int32_t LowRow, int32_t HighCol,
                              int32_t HighRow) {
  detail::Entry(this, [&] {
    if (SortColsBy(LowCol, LowRow, HighCol, HighRow, NameOrder(FColName, Ascending, IgnoreCase))) ChangedNames();
  });
}

// ---- searches ------------------------------------------------------------------------------------

namespace {
int32_t FindName(const std::vector<TDTNameStr>& Names, std::string_view ID) {
  // The sought name is cut, stripped and put in upper case once, before the loop. Stored names get
  // the same stripping and upper-casing for each comparison, so case does not matter in the
  // search.
  const std::string key = UpperCase(StripLTBlanks(Utf8Head(ID, DTNameLength)));
  // The lowest matching position wins when names repeat. It is returned counted from 1, which
  // leaves 0 free to mean not found.
  for (size_t i = 0; i < Names.size(); ++i)
    if (UpperCase(StripLTBlanks(Names[i])) == key) return static_cast<int32_t>(i) + 1;
  return 0;
}
}  // namespace

int32_t TDataTable::FindColIndex(std::string_view ColID) const {
  return detail::Entry(this, [&] { return FindName(FColName, ColID); });
}

int32_t TDataTable::FindRowIndex(std::string_view RowID) const {
  return detail::Entry(this, [&] { return FindName(FRowName, RowID); });
}

}  // namespace qel
