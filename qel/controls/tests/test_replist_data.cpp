// The report list's data model: cells and check characters, sizes and
// structure, sorting against a model of the comb sort and against the string
// table's own sort (the key hook asked once per row and key), copies,
// numbers, and the column-format language.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "qel/controls/Qel_replist.h"
#include "qel/controls/detail/Replist.h"
#include "qel/core/Qel_qelbase.h"
#include "qel/platform/System.h"

using namespace qel;

namespace {

// Reads the string table directly, past the accessors of TRLData, so a check character stays
// visible: a box cell whose Elem is "abc" comes back as " abc" or "Xabc".
std::string Stored(const TRLData& d, int32_t c, int32_t r) { return d.Strings()->Elem(c, r); }

// The texts of column c in the order of the list.
std::vector<std::string> Column(const TRLData& d, int32_t c) {
  std::vector<std::string> v;
  // Runs over the list's own row count, not the table's. The table still holds one row when the
  // list has none, and that row must not show up here.
  for (int32_t r = 1; r <= d.NrOfRows(); ++r) v.push_back(Stored(d, c, r));
  return v;
}

}  // namespace

// The sort column -1 stands for "not sorted"; UnSort brings the same value back in the tests
// below.
TEST(RLData, FreshObject) {
  TRLData d(nullptr);
  EXPECT_EQ(d.NrOfColumns(), 1);
  EXPECT_EQ(d.NrOfRows(), 0);
  EXPECT_EQ(d.Header(1), "C-1");
  EXPECT_EQ(d.CommonHeader(), "Qel Report Listview");
  EXPECT_EQ(d.LastSortColumn(), -1);
  EXPECT_TRUE(d.LastSortOrder());
  EXPECT_EQ(d.ColumnCheckMode(1), cmNone);
  EXPECT_EQ(d.ColumnFormat(1), "");
}

TEST(RLData, CellsOutsideAreEmptyAndIgnoreWrites) {
  TRLData d(nullptr);
  d.SetNrCols(2);
  d.SetNrRows(2);
  // Rows 0, 3 and -5 and columns 3 and -1 lie outside a 2 by 2 list. Column 0 is missing from
  // these pairs because it is a real column that the count leaves out.
  for (const auto& [c, r] : std::vector<std::pair<int, int>>{{1, 0}, {1, 3}, {3, 1}, {-1, 1}, {1, -5}}) {
    d.SetElem(c, r, "x");
    EXPECT_EQ(d.Elem(c, r), "") << c << "," << r;
    d.SetElemChecked(c, r, true);
    EXPECT_FALSE(d.ElemChecked(c, r));
    EXPECT_EQ(d.AsNumber(c, r), 0);
  }
  // Asks the table itself, so a write that got past the list's range check would be noticed.
  EXPECT_EQ(d.Strings()->Elem(1, 3), "");
  d.SetElem(0, 2, "hidden");
  EXPECT_EQ(d.Elem(0, 2), "hidden");
  EXPECT_EQ(Stored(d, 0, 2), "hidden");
  // Cells hold at most 255 bytes; longer text is cut without an error.
  d.SetElem(1, 1, std::string(300, 'a'));
  EXPECT_EQ(d.Elem(1, 1), std::string(255, 'a'));
  // Cut before a character that does not fit whole.
  d.SetElem(2, 1, std::string(254, 'a') + "\xC3\xA9");
  // The last character takes two bytes in UTF-8, so 254 + 2 = 256 exceeds the 255 allowed. Keeping
  // one byte of it would leave broken text, so both go.
  EXPECT_EQ(d.Elem(2, 1), std::string(254, 'a'));
}

TEST(RLData, CheckCharactersTravelWithTheText) {
  TRLData d(nullptr);
  d.SetNrCols(2);
  d.SetNrRows(3);
  // From here on column 1 stores one extra leading character per cell, a blank for unchecked and
  // "X" for checked. Elem hides it and SetElem puts it back.
  d.SetColCheckMode(1, cmBox);
  d.SetElem(1, 1, "abc");
  EXPECT_EQ(Stored(d, 1, 1), " abc");
  EXPECT_FALSE(d.ElemChecked(1, 1));
  d.SetElemChecked(1, 1, true);
  EXPECT_EQ(Stored(d, 1, 1), "Xabc");
  EXPECT_EQ(d.Elem(1, 1), "abc");
  // Writing a text replaces what follows the mark and leaves the mark alone, so a checked cell
  // stays checked.
  d.SetElem(1, 1, "new");
  EXPECT_EQ(Stored(d, 1, 1), "Xnew");
  d.SetElemChecked(1, 2, true);  // an empty cell
  EXPECT_EQ(Stored(d, 1, 2), "X");
  d.Strings()->SetElem(1, 3, "?odd");  // any first character but a blank is a mark
  EXPECT_TRUE(d.ElemChecked(1, 3));
  // The three marks are "X" in rows 1 and 2 and the "?" in row 3, so counting agrees with
  // ElemChecked on odd characters.
  EXPECT_EQ(d.CountCheckedElemsInCol(1), 3);
  EXPECT_EQ(d.FirstCheckedElemInCol(1), 1);
  EXPECT_EQ(d.FirstCheckedElemInRow(2), 1);
  EXPECT_EQ(d.CountCheckedElemsInRow(2), 1);
  // A plain column has no marks.
  d.SetElemChecked(2, 1, true);
  EXPECT_EQ(Stored(d, 2, 1), "");
  EXPECT_EQ(d.CountCheckedElemsInCol(2), 0);

  // Radio: setting one clears the others.
  d.SetColCheckMode(2, cmRadio);
  d.SetElem(2, 1, "a");
  d.SetElem(2, 2, "b");
  d.SetElemChecked(2, 1, true);
  d.SetElemChecked(2, 2, true);  // clearing the column gives empty cells a blank
  EXPECT_EQ(Column(d, 2), (std::vector<std::string>{" a", "Xb", " "}));
  d.SetAllCheckmarksOfCol(2, true);  // a radio column only clears
  EXPECT_EQ(Column(d, 2), (std::vector<std::string>{" a", "Xb", " "}));
  d.SetAllCheckmarksOfCol(2, false);
  EXPECT_EQ(Column(d, 2), (std::vector<std::string>{" a", " b", " "}));

  // Box: set, invert.
  d.SetAllCheckmarksOfCol(1, false);
  // Clearing overwrites the first character whatever it was, so "?odd" turns into " odd" and not "
  // ?odd". The empty-looking cell "X" becomes a single blank.
  EXPECT_EQ(Column(d, 1), (std::vector<std::string>{" new", " ", " odd"}));
  d.InvertAllCheckmarksOfCol(1);
  EXPECT_EQ(Column(d, 1), (std::vector<std::string>{"Xnew", "X", "Xodd"}));
  d.Strings()->SetRowAttrib(2, rlRowDisabled);
  // With the second argument true, disabled rows are passed over: row 2 keeps its "X" while rows 1
  // and 3 flip.
  d.InvertAllCheckmarksOfColIntern(1, true);
  EXPECT_EQ(Column(d, 1), (std::vector<std::string>{" new", "X", " odd"}));
  d.InvertAllCheckmarksOfCol(2);  // not a box column
  EXPECT_EQ(Column(d, 2), (std::vector<std::string>{" a", " b", " "}));

  // Fill keeps the marks and gives empty cells a blank.
  d.SetNrRows(4);
  // Row 4 is new and still wholly empty, so this also covers a cell without a check character.
  // Column 0 is left out of the fill, as the last check shows.
  d.Fill("f");
  EXPECT_EQ(Column(d, 1), (std::vector<std::string>{" f", "Xf", " f", " f"}));
  EXPECT_EQ(Stored(d, 0, 1), "");
}

// Changing a column's mode rewrites its cells, since the check character has to be added or taken
// away. Each case writes the raw cells, converts, and compares the raw result.
TEST(RLData, CheckModeConversions) {
  struct Case {
    TCheckMode from, to;
    std::vector<std::string> before, after;
  };
  // Going from none to a checked mode puts a blank before texts but leaves empty cells empty;
  // going back strips one character. Box to radio drops all marks, because a box column may hold
  // several ("Xa" and "Xc") where radio allows one. Radio to box has no such conflict and keeps
  // them.
  const std::vector<Case> cases{
      {cmNone, cmBox, {"abc", ""}, {" abc", ""}},
      {cmBox, cmNone, {" abc", "Xdef", ""}, {"abc", "def", ""}},
      {cmBox, cmRadio, {"Xa", " b", "Xc"}, {" a", " b", " c"}},
      {cmRadio, cmBox, {"Xa", " b"}, {"Xa", " b"}},
      {cmNone, cmRadio, {"a"}, {" a"}},
  };
  for (const Case& k : cases) {
    TRLData d(nullptr);
    d.SetNrRows(static_cast<int32_t>(k.before.size()));
    d.SetColCheckMode(1, k.from);
    // Written straight into the table, because SetElem of the list would add or keep check
    // characters itself and spoil the prepared state.
    for (size_t r = 0; r < k.before.size(); ++r) d.Strings()->SetElem(1, static_cast<int32_t>(r + 1), k.before[r]);
    int changes = 0;
    // Counts notifications: the conversion touches many cells but must stay silent, and the
    // handler must still be in place for the write that follows.
    d.Strings()->OnChange = [&](TObject*) { ++changes; };
    d.SetColCheckMode(1, k.to);
    EXPECT_EQ(Column(d, 1), k.after) << int(k.from) << "->" << int(k.to);
    EXPECT_EQ(changes, 0);
    d.Strings()->SetElem(1, 1, "z");
    EXPECT_EQ(changes, 1);  // reconnected
  }
  // Back and forth restores the cells.
  TRLData d(nullptr);
  d.SetNrRows(2);
  d.SetElem(1, 1, "text");
  d.SetCheckedCol(1, true);
  EXPECT_TRUE(d.IsCheckedColumn(1));
  d.SetCheckedCol(1, false);
  EXPECT_EQ(Column(d, 1), (std::vector<std::string>{"text", ""}));
}

TEST(RLData, SizesAndStructure) {
  TRLData d(nullptr);
  d.SetNrCols(2);
  d.SetColCheckMode(1, cmBox);
  d.SetNrRows(10);
  for (int r = 1; r <= 10; ++r) {
    d.SetElem(1, r, "a" + std::to_string(r));
    d.SetElem(2, r, "b" + std::to_string(r));
    d.SetElem(0, r, "z");
  }
  d.SetElemChecked(1, 1, true);
  d.SetNrRows(0);
  d.SetNrRows(3);
  // The table does not shrink below one row, so row 1 outlives the size 0. Its text is dropped but
  // its check character stays, which is why the first cell is "X" and the others are empty.
  EXPECT_EQ(Column(d, 1), (std::vector<std::string>{"X", "", ""}));
  EXPECT_EQ(Column(d, 2), (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(Column(d, 0), (std::vector<std::string>{"", "", ""}));
  d.SetNrRows(-4);
  EXPECT_EQ(d.NrOfRows(), 0);

  // Setting the count cannot go below one column, unlike RemoveColumn further down, which does
  // reach 0.
  d.SetNrCols(0);
  EXPECT_EQ(d.NrOfColumns(), 1);
  d.SetNrCols(2);
  d.SetHeader(2, "second");
  // Growing gives default names to the added columns 3 and 4 and must not touch the name already
  // set for column 2.
  d.SetNrCols(4);
  EXPECT_EQ(d.Header(2), "second");
  EXPECT_EQ(d.Header(3), "C-3");
  EXPECT_EQ(d.Header(4), "C-4");
  // Names are cut to 50 characters and formats to 80, again without an error.
  d.SetColName(1, std::string(60, 'n'));
  EXPECT_EQ(d.Header(1).size(), 50u);
  d.SetColumnFormat(1, std::string(90, 'f'));
  EXPECT_EQ(d.ColumnFormat(1).size(), 80u);

  // Insert and remove columns and rows; appending this way does nothing.
  d.SetNrRows(2);
  d.SetElem(2, 1, "x");
  d.SetColumnFormat(2, "[i]");
  // The list has four columns, so 5 would be an append and the count stays at 4.
  d.InsertColumn(5);
  EXPECT_EQ(d.NrOfColumns(), 4);
  // Name, format and cells must move right together: what was column 2 is column 3 afterwards. The
  // inserted column has an empty name, not the default "C-2".
  d.InsertColumn(2);
  EXPECT_EQ(d.NrOfColumns(), 5);
  EXPECT_EQ(d.Header(2), "");
  EXPECT_EQ(d.Header(3), "second");
  EXPECT_EQ(d.ColumnFormat(3), "[i]");
  EXPECT_EQ(d.Elem(3, 1), "x");
  d.RemoveColumn(2);
  EXPECT_EQ(d.Header(2), "second");
  EXPECT_EQ(d.Elem(2, 1), "x");
  d.InsertRow(3);
  EXPECT_EQ(d.NrOfRows(), 2);
  d.InsertRow(1);
  EXPECT_EQ(d.NrOfRows(), 3);
  EXPECT_EQ(d.Elem(2, 2), "x");
  d.RemoveRow(1);
  EXPECT_EQ(d.Elem(2, 1), "x");

  // The only column: emptied, the count 0.
  TRLData one(nullptr);
  one.SetNrRows(2);
  one.SetElem(1, 1, "a");
  one.SetHeader(1, "name");
  one.RemoveColumn(1);
  EXPECT_EQ(one.NrOfColumns(), 0);
  // The table still has a column 1 although the list counts none, so the read is valid and has to
  // find an emptied cell.
  EXPECT_EQ(one.Strings()->Elem(1, 1), "");
  EXPECT_EQ(one.Header(1), "");
  // Leaving the state of no columns gives column 1 its default name again, where the removal had
  // left it empty.
  one.SetNrCols(2);
  EXPECT_EQ(one.Header(1), "C-1");

  // The only row: emptied, its attribute kept.
  TRLData row(nullptr);
  row.SetNrRows(1);
  row.SetElem(1, 1, "a");
  row.Strings()->SetRowAttrib(1, rlRowSelected);
  row.RemoveRow(1);
  EXPECT_EQ(row.NrOfRows(), 0);
  EXPECT_EQ(row.Strings()->Elem(1, 1), "");
  EXPECT_EQ(row.Strings()->RowAttrib(1), rlRowSelected);
}

// Feeds two lists the same random rows, then compares RemoveEmptyRows on one with single RemoveRow
// calls on the other. Texts, check characters and row attributes must all agree.
TEST(RLData, RemoveEmptyRowsAsOneByOne) {
  // A fixed seed repeats the same rows on every run, so a failing round can be reproduced from its
  // number.
  std::mt19937 rng(3);
  for (int round = 0; round < 40; ++round) {
    TRLData a(nullptr), b(nullptr);
    const int32_t rows = std::uniform_int_distribution<int>(1, 12)(rng);
    for (TRLData* d : {&a, &b}) {
      d->SetNrCols(2);
      d->SetColCheckMode(2, cmBox);
      d->SetNrRows(rows);
    }
    for (int32_t r = 1; r <= rows; ++r) {
      // Drawn once per row, outside the inner loop, so both lists get the same kind. Kind 0 leaves
      // the row empty; kind 2 fills the hidden column 0, which is enough to keep the row.
      const int kind = std::uniform_int_distribution<int>(0, 4)(rng);
      for (TRLData* d : {&a, &b}) {
        if (kind == 1) d->SetElem(1, r, "t" + std::to_string(r));
        if (kind == 2) d->SetElem(0, r, "h");
        if (kind == 3) d->SetElemChecked(2, r, true);  // only a mark: empty
        if (kind == 4) d->SetElem(2, r, "v");
        // The row number as attribute tells rows apart even where their texts are equal, so
        // removing the wrong one shows up.
        d->Strings()->SetRowAttrib(r, static_cast<uint8_t>(r));
      }
    }
    if (round % 2) {
      a.Sort(1, 0, false);
      b.Sort(1, 0, false);
    }
    a.RemoveEmptyRows();
    // The model: empty rows removed one by one from the bottom.
    for (int32_t r = b.NrOfRows(); r >= 1; --r) {
      bool empty = true;
      // Starts at column 0 and uses Elem, which drops the check character: hidden text counts as
      // content, a mark alone does not.
      for (int32_t c = 0; c <= b.NrOfColumns(); ++c) empty = empty && b.Elem(c, r).empty();
      if (empty) b.RemoveRow(r);
    }
    ASSERT_EQ(a.NrOfRows(), b.NrOfRows());
    // Compares row 1 even if no rows are left, because the table keeps that row and both ways must
    // leave the same remains in it.
    for (int32_t r = 1; r <= std::max(a.NrOfRows(), 1); ++r) {
      for (int32_t c = 0; c <= 2; ++c) ASSERT_EQ(Stored(a, c, r), Stored(b, c, r)) << round;
      ASSERT_EQ(a.Strings()->RowAttrib(r), b.Strings()->RowAttrib(r));
    }
  }
}

TEST(RLData, ColumnIndexTakesTheHighestMatch) {
  TRLData d(nullptr);
  d.SetNrCols(5);
  d.SetHeader(2, "Mass");
  d.SetHeader(5, "mass");
  d.SetHeader(3, "Total Mass");
  // The flag chooses between whole name (false) and part of a name (true); case is ignored in
  // both. Columns 2 and 5 both match here and the higher wins. For "ass" as a part, columns 2, 3
  // and 5 match, and as a whole name none does, giving -1.
  EXPECT_EQ(d.ColumnIndex("MASS", false), 5);
  EXPECT_EQ(d.ColumnIndex("total", true), 3);
  EXPECT_EQ(d.ColumnIndex("ass", true), 5);
  EXPECT_EQ(d.ColumnIndex("volume", false), -1);
  EXPECT_EQ(d.ColumnIndex("ass", false), -1);
}

TEST(RLData, AsNumber) {
  TRLData d(nullptr);
  d.SetNrCols(3);
  d.SetNrRows(3);
  d.SetColCheckMode(3, cmBox);
  d.SetElem(1, 1, "  1,5 ");
  d.SetElem(1, 2, "-2.5e3");
  d.SetElem(2, 3, "12a");
  d.SetElem(3, 1, "7");
  // Surrounding blanks are ignored and a comma serves as decimal point, so "  1,5 " reads as 1.5.
  // An empty cell counts as 0, while text that is no number raises.
  EXPECT_EQ(d.AsNumber(1, 1), 1.5);
  EXPECT_EQ(d.AsNumber(1, 2), -2500);
  EXPECT_EQ(d.AsNumber(1, 3), 0);
  EXPECT_EQ(d.AsNumber(3, 1), 7);
  try {
    d.AsNumber(2, 3);
    FAIL();
  } catch (const EQELDStructError& e) {
    EXPECT_EQ(e.Message(), "Class TRLData: invalid numeric string: [2,3]: 12a");
  }
}

// ---- sorting against the comb sort as the string table specifies it ------------------------

namespace {

// Lowers ASCII letters and leaves all other bytes alone, so the two bytes of a UTF-8 character are
// compared unchanged.
std::string Fold(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// A plain comb sort over whole rows. The order of equal rows depends on the exact exchanges, so
// gaps and comparisons must follow the real sort step by step, not merely end up sorted.
struct SortModel {
  std::vector<std::vector<std::string>> rows;  // [row][col], col 0 = id
  int64_t hookCalls = 0;
  std::string Key(const std::string& s) {
    ++hookCalls;
    return s.empty() ? s : s.substr(1);  // the hook drops the first character
  }
  void Sort(int col, int sec, bool asc, bool hook) {
    const auto n = static_cast<int32_t>(rows.size());
    if (n <= 1) return;
    int32_t g = n;
    bool swapped;
    // The gap is shrunk before the first pass, so n itself is not used as a gap. Passes go on
    // until one with gap 1 exchanges nothing.
    do {
      g = CombSortNextGap(g);
      swapped = false;
      for (int32_t i = 0; i + g < n; ++i) {
        auto& a = rows[static_cast<size_t>(i)];
        auto& b = rows[static_cast<size_t>(i + g)];
        auto key = [&](const std::vector<std::string>& r, int c) { return hook ? Key(r[c]) : r[c]; };
        std::string ka = Fold(key(a, col)), kb = Fold(key(b, col));
        int cmp = ka.compare(kb);
        // The second key decides ties of the first; 0 and -1 both mean that there is none.
        if (cmp == 0 && sec > 0) cmp = Fold(key(a, sec)).compare(Fold(key(b, sec)));
        // Equal keys are left in place in both directions. Exchanging them would keep setting
        // swapped at gap 1, and the loop would not end.
        if (asc ? cmp > 0 : cmp < 0) {
          std::swap(a, b);
          swapped = true;
        }
      }
    } while (g != 1 || swapped);
  }
};

}  // namespace

TEST(RLData, SortFollowsTheCombSortWithEveryKeyThroughTheHook) {
  std::mt19937 rng(11);
  const std::vector<std::string> alphabet{"a", "B", "b", "A", "ab", "", "Z", "\xC3\xA9", "1", "10", "a "};
  for (int round = 0; round < 24; ++round) {
    const int32_t n = std::uniform_int_distribution<int>(0, 120)(rng);
    // The rounds cycle through three second keys: the other column (3 - col, so 2 for column 1), 0
    // and -1.
    const int col = 1 + round % 2, sec = round % 3 == 0 ? 3 - col : round % 3 == 1 ? 0 : -1;
    const bool asc = round % 4 < 2, hook = round % 5 != 0;
    SortModel m;
    TRLData d(nullptr);
    d.SetNrCols(2);
    d.SetNrRows(n);
    for (int32_t r = 1; r <= n; ++r) {
      std::vector<std::string> row{std::to_string(r)};
      for (int c = 1; c <= 2; ++c) {
        std::string s = "x";  // the character the hook drops
        s += alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(rng)];
        // Without a hook nothing drops the leading "x", so it is removed here and the keys are the
        // same in both kinds of round.
        if (!hook) s.erase(0, 1);
        row.push_back(s);
        d.SetElem(c, r, s);
      }
      d.SetElem(0, r, row[0]);
      m.rows.push_back(row);
    }
    int64_t calls = 0;
    if (hook) {
      d.OnBeforeSortExchange = [&](TObject* Sender, const std::string& In, std::string& Out) {
        EXPECT_EQ(Sender, &d);
        // Out arrives already filled with the cell's text, so a handler that leaves it alone sorts
        // by the text itself.
        EXPECT_EQ(Out, In);
        ++calls;
        Out = In.empty() ? In : In.substr(1);
      };
    }
    d.Sort(col, sec, asc);
    m.Sort(col, sec, asc, hook);
    EXPECT_EQ(d.LastSortColumn(), col);
    EXPECT_EQ(d.LastSortOrder(), asc);
    std::vector<std::string> got = Column(d, 0), want;
    for (const auto& r : m.rows) want.push_back(r[0]);
    ASSERT_EQ(got, want) << "round " << round;
    // Once per row and key.
    if (hook) {
      // With 100 rows and a second key the hook runs 200 times, however many comparisons the sort
      // makes. Fewer than two rows need no key at all.
      EXPECT_EQ(calls, n < 2 ? 0 : (sec > 0 ? 2 * n : n));
    }
    // Sorting leaves the original order recoverable: column 0 must read 1 to n again.
    d.UnSort();
    EXPECT_EQ(d.LastSortColumn(), -1);
    for (int32_t r = 1; r <= n; ++r) ASSERT_EQ(d.Elem(0, r), std::to_string(r));
  }
}

// The string table's sort with a hook reads every key anew for each
// comparison: the order the list's sort must give, ties included (their
// order shows the comb sort's exchanges), from any starting order.
TEST(RLData, SortGivesTheStringTablesOrderWithKeysReadOnce) {
  std::mt19937 rng(5);
  const std::vector<std::string> words{"", "a", "A", "b", "B", "ab", "aB", "a b", "\xC3\xA9", "1", "10",
                                       "9", "2.5", "-1", "x\0y", "x"};
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 60; ++round) {
    // Fifty rounds of up to 300 rows, then ten with 1000 to 4000, which run through longer series
    // of gaps.
    const int32_t n = round < 50 ? pick(0, 300) : pick(1000, 4000);
    TRLData d(nullptr);
    d.SetNrCols(3);
    d.SetNrRows(n);
    const int kinds = pick(2, static_cast<int>(words.size()));  // few kinds: many ties
    for (int32_t r = 1; r <= n; ++r) {
      d.SetElem(0, r, std::to_string(r));
      for (int32_t c = 1; c <= 3; ++c) d.SetElem(c, r, words[static_cast<size_t>(pick(0, kinds - 1))]);
    }
    // Start from the order of an earlier sort.
    if (round % 2) d.Sort(3, 0, round % 4 == 1);
    // The list has three columns, so 7 here and 9 as second key do not exist, and 0 is the hidden
    // column. Both sorts must treat these alike.
    const int32_t col = std::vector<int32_t>{1, 2, 0, 7}[static_cast<size_t>(pick(0, 3))];
    const int32_t sec = std::vector<int32_t>{-1, 0, 1, 2, 3, 9}[static_cast<size_t>(pick(0, 5))];
    const bool asc = pick(0, 1) == 1;
    const int hookKind = pick(0, 2);  // none, drop the first character, a number's key
    auto rewrite = [hookKind](const std::string& In, std::string& Out) {
      if (hookKind == 1) Out = In.empty() ? In : In.substr(1);
      // Pads short texts with zeros to three characters, so "9" becomes "009" and sorts before
      // "010", as numbers would.
      if (hookKind == 2) Out = In.size() < 3 ? std::string(3 - In.size(), '0') + In : In;
    };
    TStringArray ref(nullptr);
    // Copied after the possible earlier sort and before the list is sorted, so both start from the
    // same order.
    ref.Assign(d.Strings());
    ref.OnChange = nullptr;
    ref.OnBeforeSortExchange = [&](TObject*, const std::string& In, std::string& Out) { rewrite(In, Out); };
    std::vector<int32_t> refProgress, progress;
    ref.OnPercentDone = [&](TObject*, int32_t p) { refProgress.push_back(p); };
    ref.Sort(col, sec, asc);
    int64_t calls = 0, changes = 0;
    if (hookKind != 0)
      d.OnBeforeSortExchange = [&](TObject*, const std::string& In, std::string& Out) {
        ++calls;
        rewrite(In, Out);
      };
    // Set after the earlier sort, so the values and the change count belong to the one sort under
    // test.
    d.Strings()->OnPercentDone = [&](TObject*, int32_t p) { progress.push_back(p); };
    d.Strings()->OnChange = [&](TObject*) { ++changes; };
    d.Sort(col, sec, asc);
    for (int32_t r = 1; r <= n; ++r)
      ASSERT_EQ(d.Strings()->SortOrder(r), ref.SortOrder(r)) << "round " << round << " row " << r;
    EXPECT_EQ(progress, refProgress);
    // One notification for the whole sort, not one per exchange, and none when there are fewer
    // than two rows.
    EXPECT_EQ(changes, n > 1 ? 1 : 0);
    if (hookKind != 0) {
      EXPECT_EQ(calls, n < 2 ? 0 : (sec > 0 ? 2 * n : n));
    }
  }
}

TEST(RLData, SortHandlerThatRaisesMovesNoRow) {
  TRLData d(nullptr);
  d.SetNrCols(1);
  d.SetNrRows(50);
  // The texts run from "49" down to "0", so an ascending sort would have to move rows.
  for (int32_t r = 1; r <= 50; ++r) d.SetElem(1, r, std::to_string(50 - r));
  int calls = 0;
  d.OnBeforeSortExchange = [&](TObject*, const std::string&, std::string&) {
    // Fails at key 40 of 50, while keys are still being collected. Since exchanges begin after the
    // last key is read, the old order must be intact.
    if (++calls == 40) throw EConvertError("no key");
  };
  EXPECT_THROW(d.Sort(1, 0, true), EConvertError);
  for (int32_t r = 1; r <= 50; ++r) ASSERT_EQ(d.Strings()->SortOrder(r), r);
}

TEST(RLData, AssignCopiesRowsOrderAndHook) {
  TRLData a(nullptr);
  a.SetNrCols(3);
  a.SetNrRows(5);
  a.SetColCheckMode(2, cmRadio);
  a.SetColumnFormat(3, "[i]");
  a.SetHeader(1, "one");
  a.SetComment("c");
  a.SetDataID("id");
  a.SetCommonHeader("head");
  for (int r = 1; r <= 5; ++r) {
    // Gives "d" for row 1 and falling characters after it, so the ascending sort turns the list
    // round and the copy is taken from a sorted source.
    a.SetElem(1, r, std::string(1, static_cast<char>('e' - r)));
    a.SetElem(0, r, std::to_string(r));
    a.Strings()->SetRowAttrib(r, r % 2 ? rlRowSelected : rlRowDisabled);
  }
  a.SetElemChecked(2, 3, true);
  a.Strings()->SetColAttrib(2, rlColSelected);
  int calls = 0;
  a.OnBeforeSortExchange = [&](TObject*, const std::string&, std::string&) { ++calls; };
  a.OnPercentDone = [](TObject*, int32_t) {};
  a.Sort(1, 0, true);
  TRLData b(nullptr);
  b.Assign(&a);
  EXPECT_EQ(b.NrOfColumns(), 3);
  EXPECT_EQ(b.NrOfRows(), 5);
  EXPECT_EQ(b.LastSortColumn(), 1);
  EXPECT_EQ(b.ColumnCheckMode(2), cmRadio);
  EXPECT_EQ(b.ColumnFormat(3), "[i]");
  EXPECT_EQ(b.Header(1), "one");
  EXPECT_EQ(b.Comment(), "c");
  EXPECT_EQ(b.DataID(), "id");
  EXPECT_EQ(b.CommonHeader(), "head");
  // The progress handler stays behind with the source, whereas the sort hook goes along, as the
  // growing call count shows further down.
  EXPECT_FALSE(b.OnPercentDone);
  EXPECT_EQ(b.Strings()->ColAttrib(2), rlColSelected);
  for (int r = 1; r <= 5; ++r) {
    EXPECT_EQ(b.Elem(0, r), a.Elem(0, r));
    EXPECT_EQ(b.Strings()->RowAttrib(r), a.Strings()->RowAttrib(r));
  }
  // The copy must carry the original order too, not just the sorted one, or UnSort would give the
  // two lists different rows.
  b.UnSort();
  a.UnSort();
  EXPECT_EQ(Column(b, 0), Column(a, 0));
  const int before = calls;
  b.Sort(1, 0, false);
  EXPECT_GT(calls, before);
  // The copy's table is its own.
  b.SetElem(1, 1, "changed");
  EXPECT_NE(a.Elem(1, 1), "changed");
  EXPECT_THROW(b.Assign(nullptr), EConvertError);
}

// A list of no rows keeps a hidden row 1 (check characters, its attribute
// byte, whatever was written into the string table): a copy takes none of it.
TEST(RLData, AssignOfNoRowsCopiesNothingOfTheHiddenRow) {
  TRLData a(nullptr);
  a.SetNrCols(3);
  a.SetColCheckMode(2, cmBox);
  a.SetNrRows(4);
  for (int32_t r = 1; r <= 4; ++r)
    for (int32_t c = 0; c <= 3; ++c) a.SetElem(c, r, "t" + std::to_string(c));
  a.SetElemChecked(2, 1, true);
  a.Strings()->SetRowAttrib(1, rlRowSelected | rlRowDisabled | 1);
  a.Strings()->SetColAttrib(3, rlColSelected);
  a.SetNrRows(0);
  a.Strings()->SetElem(0, 1, "hidden");
  ASSERT_EQ(Stored(a, 2, 1), "X");  // what the source still holds
  ASSERT_EQ(a.Strings()->RowAttrib(1), rlRowSelected | rlRowDisabled | 1);
  TRLData b(nullptr);
  // The target starts larger than the source in both directions, so the copy also has to shrink it
  // and clear what it held.
  b.SetNrCols(5);
  b.SetNrRows(7);
  b.Assign(&a);
  EXPECT_EQ(b.NrOfRows(), 0);
  EXPECT_EQ(b.NrOfColumns(), 3);
  // The list reports no rows while its table keeps one; that remaining row has to be blank in the
  // copy.
  EXPECT_EQ(b.Strings()->NrOfRows(), 1);
  EXPECT_EQ(b.Strings()->NrOfColumns(), 3);
  for (int32_t c = 0; c <= 3; ++c) EXPECT_EQ(Stored(b, c, 1), "") << "column " << c;
  EXPECT_EQ(b.Strings()->RowAttrib(1), 0);
  EXPECT_EQ(b.Strings()->ColAttrib(3), rlColSelected);  // columns are copied
  EXPECT_EQ(b.ColumnCheckMode(2), cmBox);
  // New rows of the copy are empty, where the source's first one is not.
  b.SetNrRows(2);
  a.SetNrRows(2);
  EXPECT_EQ(Column(b, 2), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(Column(a, 2), (std::vector<std::string>{"X", ""}));
  EXPECT_EQ(b.Strings()->RowAttrib(1), 0);
}

// ---- column formats ----------------------------------------------------------------------

TEST(RLData, DefaultValuesByFormat) {
  struct Case {
    std::string format;
    int32_t row;
    std::string value;
  };
  // "rix" with a digit puts in the row number: [irix4] in row 12 gives "0012", [hrix2] the
  // hexadecimal "0C", [frix2] two decimals. The integer form keeps just the last digits, so [irix]
  // gives "2"; hexadecimal stops at eight digits. Kinds l and c take the first item before "|",
  // and an unknown or absent kind gives nothing.
  const std::vector<Case> cases{
      {"[l]a|b|c", 1, "a"},         {"[c]single", 1, "single"},   {"[irix4]", 12, "0012"},
      {"[hrix2]", 12, "0C"},        {"[frix2]", 12, "12.00"},     {"[frix]", 12, "12"},
      {"[irix]", 12, "2"},          {"[#irix3]", 7, "007"},       {"[irix3]", 7, "007"},
      {"[erix1]", 3, "3.0"},        {"[hrix12]", 255, "000000FF"}, {"[i]42", 9, "42"},
      {"[s]", 1, ""},               {"[s][120]", 1, ""},          {"[s][120]abc", 1, "abc"},
      {"[s]abc", 1, "abc"},         {"plain", 1, "plain"},        {"", 1, ""},
      {"[x]abc", 1, ""},            {"[s]fixed text", 1, "fixed text"},
      {"[l:5][150]red|green|blue", 1, "red"},                     {"[ddd.MM.yyyy]24.12.2021", 1, "24.12.2021"},
      {"[]abc", 1, ""},             {"[#]abc", 1, ""},            {"a]b", 1, "b"},
      {"[c][80]x|y|", 1, "x"},      {"[i]RIX2", 5, "05"},         {"[erix]", 12, "12"},
      {"[i]abc rix4", 12, "2"},     {"[s][150px]abc", 1, "abc"},  {"[s]abc]def", 1, "def"},
  };
  TRLData d(nullptr);
  d.SetNrCols(2);
  for (const Case& k : cases) {
    d.SetColumnFormat(1, k.format);
    EXPECT_EQ(d.DefaultValue(1, k.row), k.value) << k.format;
  }
  // Column 3 is beyond the two columns and 0 is the hidden one; neither has a default.
  EXPECT_EQ(d.DefaultValue(3, 1), "");
  EXPECT_EQ(d.DefaultValue(0, 1), "");
}

TEST(RLData, PasswordDefaultsAreNewEveryTime) {
  TRLData d(nullptr);
  d.SetColumnFormat(1, "[s]$PWD$10");
  std::set<std::string> seen;
  // Twenty draws need just more than 15 different results, which leaves room for a chance repeat
  // but not for a constant value.
  for (int i = 0; i < 20; ++i) {
    const std::string p = d.DefaultValue(1, 1);
    ASSERT_EQ(p.size(), 10u);
    // Letters in pairs and two digits at the seventh position.
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(p[6])) && std::isdigit(static_cast<unsigned char>(p[7])))
        << p;
    seen.insert(p);
  }
  EXPECT_GT(seen.size(), 15u);
  // The shared generator is not touched.
  RandSeed = 1234;
  // Making a password must not advance RandSeed, or other code using that sequence would get
  // different numbers.
  d.DefaultValue(1, 1);
  EXPECT_EQ(RandSeed, 1234u);
  // The marker is read without regard to case and after a width group. The number is the length,
  // capped at 14, as the request for 99 shows.
  d.SetColumnFormat(1, "[s][80]$pwd$8");
  EXPECT_EQ(d.DefaultValue(1, 1).size(), 8u);
  d.SetColumnFormat(1, "[s]$pwd$99");
  EXPECT_EQ(d.DefaultValue(1, 1).size(), 14u);
}

TEST(RLData, FormatReading) {
  using detail::ParseColFormat;
  // Read from the left: "#" makes the column read-only, "l" is the kind, the rest of the first
  // bracket the options, the second bracket the width, and what follows is the text.
  const auto f = ParseColFormat("[#l:12][150]red|green|blue|");
  EXPECT_TRUE(f.ReadOnly);
  EXPECT_EQ(f.Kind, 'l');
  EXPECT_EQ(f.Options, ":12");
  EXPECT_EQ(f.Width, 150);
  EXPECT_EQ(f.Text, "red|green|blue|");
  // A closing "|" adds no empty item, yet an empty text still yields one empty item, so a caller
  // can take the first without checking.
  EXPECT_EQ(detail::SplitItems(f.Text), (std::vector<std::string>{"red", "green", "blue"}));
  EXPECT_EQ(detail::SplitItems("a|b"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(detail::SplitItems(""), (std::vector<std::string>{""}));
  EXPECT_EQ(detail::DropDownLines(f.Options), 12);
  EXPECT_EQ(detail::DropDownLines(""), 0);
  // Zero, negative, empty, unreadable and absent widths all fall back to 200. Too large ones are
  // held at MaxEditorWidth, and letters after the digits are ignored.
  for (const char* w : {"[s][0]", "[s][-5]", "[s][]", "[s][x]", "[s]"}) EXPECT_EQ(ParseColFormat(w).Width, 200) << w;
  EXPECT_EQ(ParseColFormat("[s][99999999]").Width, detail::MaxEditorWidth);
  EXPECT_EQ(ParseColFormat("[s][150px]").Width, 150);
  EXPECT_EQ(ParseColFormat("[s] [150]abc").Width, 150);
  EXPECT_EQ(ParseColFormat("[s]abc]def").Width, 200);  // no "[" in the width group
  const auto d = ParseColFormat("[ddd.MM.yyyy]");
  EXPECT_EQ(d.Kind, 'd');
  // The first letter is taken as the kind, so a date format needs one "d" more than the pattern it
  // leaves in the options.
  EXPECT_EQ(d.Options, "dd.MM.yyyy");
  EXPECT_FALSE(ParseColFormat("[#]").HasKind);
  EXPECT_EQ(ParseColFormat("no bracket").Kind, 's');
}

// A size the string table cannot take is refused with the error, and the
// list keeps its counts and cells (never counts that the storage lacks).
TEST(RLData, SizesBeyondTheStorageAreRefused) {
  TRLData d(nullptr);
  d.SetName("L");
  d.SetNrCols(3);
  d.SetNrRows(2);
  d.SetElem(3, 2, "kept");
  // Each entry changes one dimension of the 3 by 2 list, so the loop calls a single setter per
  // case and the other count stays as it was.
  const struct {
    int32_t Cols, Rows;
  } sizes[]{{3, 2000000000}, {2000000000, 2}};
  for (const auto& s : sizes) {
    try {
      if (s.Cols != 3) d.SetNrCols(s.Cols);
      else d.SetNrRows(s.Rows);
      // Records the failure without leaving the test, so the checks of counts and cells below
      // still run.
      ADD_FAILURE() << s.Cols << " x " << s.Rows << " taken";
    } catch (const EQELRLDataError& e) {
      EXPECT_EQ(e.Message(), "Component \"L\": not enough memory on heap");
    }
    EXPECT_EQ(d.NrOfColumns(), 3);
    EXPECT_EQ(d.NrOfRows(), 2);
    EXPECT_EQ(d.Elem(3, 2), "kept");
    // A write after the refusal shows that the storage is still usable, not just readable.
    d.SetElem(3, 2, "kept");
  }
}
