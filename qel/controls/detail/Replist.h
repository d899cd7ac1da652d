// Helpers of the report list shared by its source files and its tests: the
// reading of a column format (one reading for the default value and the row
// editor), the CSV field reader and the test whether XML holds a text as it
// is.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qel/core/Qel_dstruct.h"

namespace qel::detail {

// The relay a report list hooks into its string table: Handler with Sender.
// Sorting leaves it out while Handler is empty, so that the string table
// may compare its cached keys.
struct TSortKeyRelay {
  TObject* Sender;
  const TBeforeSortExchgEvent* Handler;
  void operator()(TObject*, const std::string& In, std::string& Out) const {
    if (*Handler) (*Handler)(Sender, In, Out);
  }
};

// ---- sorting: the string table's comb sort on keys read once per row ----

// Keys folded in A-Z, one after another.
struct TSortKeys {
  std::string Bytes;
  std::vector<size_t> End{0};  // key i is Bytes[End[i], End[i + 1])
  void Reserve(size_t Rows, size_t Chars) {
    End.reserve(Rows + 1);
    Bytes.reserve(Chars);
  }
  void Add(std::string_view Key);
  size_t Size() const { return End.size() - 1; }
  std::string_view operator[](size_t i) const {
    return std::string_view(Bytes).substr(End[i], End[i + 1] - End[i]);
  }
};
// Dense ranks from 0: rows compare by Primary, ties by Secondary (when
// given), byte by byte with a proper prefix first; equal keys share a rank.
std::vector<int32_t> RankSortKeys(const TSortKeys& Primary, const TSortKeys* Secondary);
// One pass of the comb sort over items whose high halves are the ranks
// (any 32-bit values, compared without sign):
// every pair (i, i + Gap) from the front whose earlier rank is higher is
// exchanged, as the string table's pass does.  True when one was.
bool CombSortPass(std::span<uint64_t> Items, int32_t Gap);
// The string table's Sort, with the same order, exchanges, progress steps and
// OnChange, but every key read and passed through OnBeforeSortExchange (when
// it rewrites anything) once per row, the column Col for all rows first, then
// ColSec when above 0, before any row moves.
void SortRowsKeyedOnce(TStringArray& S, int32_t Col, int32_t ColSec, bool Ascending);
// Its work for more than one row: keys, ranks, the passes with their
// progress, the new order; false when nothing moved because a handler
// resized the table.
bool SortByRanks(TStringArray& S, int32_t Col, int32_t ColSec, bool Ascending, double Estimate);
// The comb sort's passes over the logical rows by their ranks (RankSortKeys;
// at least one row), descending ones turned round, the rows with Last set
// (when given) after all others; then the table's new sort order.
// AfterPass (when set) hears the gap of every pass.
void CombSortRanked(TStringArray& S, const std::vector<int32_t>& Rank, bool Ascending,
                    const std::vector<uint8_t>* Last, const std::function<void(int32_t Gap)>& AfterPass);

// A column format "[#kind][width]text" as the row editor reads it: the kind
// is the text between the first "[" and the first "]" (when that "]" stands
// after the "["; otherwise "s"), its "#" in front makes the editor read-only;
// the width group runs to the next "]" and its number follows its "[" (200
// when missing, 0 or negative; at most MaxEditorWidth); the rest is the text.
// A format without "]" is kind "s" with the whole format as text.
struct TColFormat {
  bool HasKind = true;   // false for "[]" and "[#]"
  char Kind = 's';
  bool ReadOnly = false;
  std::string Options;   // the kind group after its letter (date pattern, ":lines")
  int32_t Width = 200;
  std::string Text;      // default text, or the items of "c" and "l"
};
constexpr int32_t MaxEditorWidth = 16384;

TColFormat ParseColFormat(std::string_view Format);
// The default value of a cell in row ARow by the format.
std::string DefaultOf(const TColFormat& F, int32_t ARow);
// Items separated by "|"; a trailing "|" is optional (an empty text is one
// empty item).
std::vector<std::string> SplitItems(std::string_view Text);
// The number after ":" in the options of "c" and "l"; 0 when there is none.
int32_t DropDownLines(std::string_view Options);

// Reads CSV text: fields separated by Delim (0: one field per line), quoted
// fields with doubled quotes, lines ended by CR LF, LF or CR; empty lines are
// skipped.  Fields of more than MaxField bytes are cut there (not inside a
// UTF-8 sequence).  Returns 0, or -4 when a quote is not closed.
int32_t ReadCSV(std::string_view Text, char Delim, size_t MaxField, std::vector<std::vector<std::string>>& Rows);

// True when XML 1.0 can hold the text: valid UTF-8 of XML characters (CR
// written as a character reference, which parsers give back as CR).
bool XmlCanHold(std::string_view S);
// True when the text can stand in XML as it is: XmlCanHold without a CR
// (parsers turn a CR as it is into LF).
bool XmlHoldsAsIs(std::string_view S);

}  // namespace qel::detail
