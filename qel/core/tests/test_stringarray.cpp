/*
 * Exercises a table of short texts whose rows are reached through a sort order: sorting changes
 * the mapping from logical to physical rows, and the texts themselves move only when the sorting
 * is committed. Texts live in numbered pools, so some tests follow FirstFree and NumBuffers to see
 * when room is taken. Sorting is compared with ReferenceSort, which the table must match even in
 * the order of equal keys and in the progress steps. A random test keeps a simple model in step
 * with the table, and the XML tests check that a refused load leaves the table as it was.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "qel/core/Qel_dstruct.h"
#include "qel/core/detail/DStruct.h"
#include "qel/platform/Cpu.h"
#include "qel/platform/TextFile.h"
#include "qel/platform/tests/Guards.h"
#include "qel/platform/tests/TempDir.h"

using namespace qel;

namespace {

using Order = std::vector<int32_t>;  // logical row - 1 -> physical row

// Folds A to Z only; bytes beyond 127 stay as they are, so accented letters in UTF-8 keep their
// case.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// The table's comb sort written out plainly: keys are compared afresh in lower
// case (bytes unsigned, a proper prefix first), a pass compares i with i + gap
// and the progress is the comparison count against the estimate.
Order ReferenceSort(const std::vector<std::string>& prim, const std::vector<std::string>* sec, bool asc, Order order,
                    std::vector<int32_t>* progress) {
  const auto n = static_cast<int32_t>(order.size());
  // The gap shrinks by 1.3, cut to a whole number and never below 1: 4 gives 3, 2, 1.
  auto next = [](int32_t g) { return std::max(1, static_cast<int32_t>(static_cast<long double>(g) / 1.3L)); };
  double estimate = 0;
  int32_t g = n;
  do {
    g = next(g);
    estimate += n - g;
  } while (g != 1);
  // The sum counts one pass for each gap, and n more allows for about one further pass at gap 1.
  // For n = 4 it is 1 + 2 + 3 + 4 = 10.
  estimate += n;
  if (progress) progress->push_back(0);
  if (n > 1) {
    auto cmp = [&](int32_t pa, int32_t pb) {
      // The order holds physical rows counted from 1, while prim and sec are indexed by physical
      // row from 0.
      int c = Lower(prim[static_cast<size_t>(pa - 1)]).compare(Lower(prim[static_cast<size_t>(pb - 1)]));
      if (c == 0 && sec)
        c = Lower((*sec)[static_cast<size_t>(pa - 1)]).compare(Lower((*sec)[static_cast<size_t>(pb - 1)]));
      return c;
    };
    double counter = 0;
    bool swapped;
    g = n;
    do {
      g = next(g);
      swapped = false;
      for (int32_t i = 0; i + g < n; ++i) {
        const int c = cmp(order[static_cast<size_t>(i)], order[static_cast<size_t>(i + g)]);
        // Only a strict difference exchanges, so equal keys stay put when compared with each other
        // and the passes at gap 1 come to an end.
        if (asc ? c > 0 : c < 0) {
          std::swap(order[static_cast<size_t>(i)], order[static_cast<size_t>(i + g)]);
          swapped = true;
        }
        ++counter;
      }
      // Extra passes at gap 1 can take this beyond 100: with n = 4 a third one makes 12
      // comparisons against an estimate of 10.
      if (progress) progress->push_back(static_cast<int32_t>(std::nearbyint(counter / estimate * 100)));
    } while (g > 1 || swapped);
  }
  if (progress) progress->push_back(100);
  return order;
}

Order SortOrderOf(const TStringArray& t) {
  Order o;
  for (int32_t r = 1; r <= t.NrOfRows(); ++r) o.push_back(t.SortOrder(r));
  return o;
}

// Reads through the sort order, so the result shows the rows as a user of the sorted table sees
// them.
std::vector<std::string> Column(const TStringArray& t, int32_t c) {
  std::vector<std::string> v;
  for (int32_t r = 1; r <= t.NrOfRows(); ++r) v.push_back(t.Elem(c, r));
  return v;
}

void FillColumn(TStringArray& t, int32_t c, const std::vector<std::string>& v) {
  if (t.NrOfRows() != static_cast<int32_t>(v.size())) t.SetNrOfRows(static_cast<int32_t>(v.size()));
  for (size_t i = 0; i < v.size(); ++i) t.SetElem(c, static_cast<int32_t>(i) + 1, v[i]);
}

// Two key columns of n rows drawn from Key (column 1, then 2, row by row)
// into t and into c1, c2, and a starting order that is not the identity,
// set and returned.
template <class Key>
Order FillShuffled(TStringArray& t, int32_t n, std::mt19937& rng, std::vector<std::string>& c1,
                   std::vector<std::string>& c2, Key key) {
  EXPECT_TRUE(t.Resize(2, n));
  for (int32_t r = 1; r <= n; ++r) {
    c1.push_back(key());
    c2.push_back(key());
    t.SetElem(1, r, c1.back());
    t.SetElem(2, r, c2.back());
  }
  Order start(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) start[static_cast<size_t>(i)] = i + 1;
  std::shuffle(start.begin(), start.end(), rng);
  // The order is set last. While the texts were written, logical and physical rows were the same,
  // so c1 and c2 list the keys by physical row as ReferenceSort expects. A mixed starting order
  // matters because the comb sort is not stable: where equal keys end up depends on where they
  // began.
  for (int32_t i = 0; i < n; ++i) t.SetSortOrder(i + 1, start[static_cast<size_t>(i)]);
  return start;
}

}  // namespace

TEST(StringArray, FreshTableAndPools) {
  TStringArray t(nullptr);
  EXPECT_EQ(t.NrOfColumns(), 1);
  EXPECT_EQ(t.NrOfRows(), 1);
  EXPECT_EQ(t.AllocRowsBy(), 10);
  // Column 0 exists beside the counted columns and can be read and written, though NrOfColumns
  // says 1.
  EXPECT_EQ(t.Elem(0, 1), "");
  EXPECT_EQ(t.Elem(1, 1), "");
  EXPECT_EQ(t.AsNumber(1, 1), 0);
  // A row outside the table has no sort order and gives -1, and a pool that does not exist gives 0
  // as its first free place.
  EXPECT_EQ(t.SortOrder(2), -1);
  EXPECT_EQ(t.SortOrder(1), 1);
  EXPECT_EQ(t.NumBuffers(), 1);
  EXPECT_EQ(t.FirstFree(1), 1);
  EXPECT_EQ(t.FirstFree(2), 0);

  t.SetElem(1, 1, "abcdef");
  // A text takes its length plus one byte, and places count from 1: 1 + 6 + 1 = 8.
  EXPECT_EQ(t.FirstFree(1), 8);
  t.SetElem(1, 1, "ab");  // in place
  EXPECT_EQ(t.FirstFree(1), 8);
  EXPECT_EQ(t.Elem(1, 1), "ab");
  // Five bytes do not fit the slot of "ab", so a new one of six bytes is taken and the first free
  // place goes from 8 to 14.
  t.SetElem(1, 1, "abcde");  // the slot now counts two bytes only
  EXPECT_EQ(t.FirstFree(1), 14);
  EXPECT_EQ(t.NumBuffers(), 1);
  t.SetElem(2, 1, "x");
  t.SetElem(0, 0, "x");
  // Column 2 and row 0 lie outside the table; the two writes are ignored and take no room.
  EXPECT_EQ(t.FirstFree(1), 14);

  TStringArray u(nullptr);
  ASSERT_TRUE(u.Resize(3, 100));
  const std::string long255(255, 'z');
  // 300 texts fill two pools with 127 each and leave 46 for the third.
  for (int32_t i = 0; i < 300; ++i) u.SetElem(i % 3 + 1, i / 3 + 1, long255);
  EXPECT_EQ(u.NumBuffers(), 3);  // 127 texts of 256 bytes per pool
  EXPECT_EQ(u.FirstFree(1), 1 + 127 * 256);
  EXPECT_EQ(u.FirstFree(3), 1 + 46 * 256);
  u.SetElem(1, 1, "");  // a short text returns to the first pool with room
  // Emptying a cell gives no room back to the pool; the first free place stays until
  // GarbageCollection.
  EXPECT_EQ(u.FirstFree(1), 1 + 127 * 256);
  u.SetElem(0, 1, "abc");
  EXPECT_EQ(u.FirstFree(1), 1 + 127 * 256 + 4);

  // Longer texts are cut at 255 bytes, never inside a character.
  t.SetElem(1, 1, std::string(254, 'a') + "\xC3\xA9" + "b");
  EXPECT_EQ(t.Elem(1, 1), std::string(254, 'a'));
}

TEST(StringArray, TooManyPoolsRefused) {
  // The lowered limit makes the refusal reachable with 381 texts; the guard puts the old limit
  // back for the other tests.
  TRestore keep(detail::MaxStringPools, 3);
  TStringArray t(nullptr);
  ASSERT_TRUE(t.Resize(1, 400));
  const std::string text(255, 'q');
  int32_t r = 1;
  for (; r <= 3 * 127; ++r) t.SetElem(1, r, text);
  EXPECT_EQ(t.NumBuffers(), 3);
  // r is now the first row without a text. The failed write must leave that cell empty and the
  // stored texts as they were.
  EXPECT_THROW(t.SetElem(1, r, text), EQELDStructError);
  EXPECT_EQ(t.Elem(1, r), "");
  EXPECT_EQ(t.Elem(1, 1), text);
  // This needs 201 bytes instead of 256, which the end of the third pool still has.
  t.SetElem(1, r, std::string(200, 'q'));  // still fits the last pool
  EXPECT_EQ(t.Elem(1, r), std::string(200, 'q'));
}

TEST(StringArray, Numbers) {
  TStringArray t(nullptr);
  ASSERT_TRUE(t.Resize(2, 3));
  // Blanks around the number are dropped, a comma counts as the decimal point, and a blank text is
  // 0. Halves go to the even integer, so 2.5 gives 2 and 3.5 gives 4. Integers are held within
  // plus and minus 2147483647, which changes even -2147483648.
  const struct {
    const char* text;
    double number;
    int32_t integer;
  } cases[] = {
      {" 1,5 ", 1.5, 2},
      {"2.5", 2.5, 2},
      {"3.5", 3.5, 4},
      {"   ", 0, 0},
      {"", 0, 0},
      {"-3e9", -3e9, -2147483647},
      {"3e9", 3e9, 2147483647},
      {"-2147483648", -2147483648.0, -2147483647},
      {"+7e-1", 0.7, 1},
      {"12", 12, 12},
  };
  for (const auto& c : cases) {
    t.SetElem(1, 1, c.text);
    EXPECT_EQ(t.AsNumber(1, 1), c.number) << c.text;
    EXPECT_EQ(t.AsInteger(1, 1), c.integer) << c.text;
  }
  t.SetElem(2, 3, "abc");
  // The message is compared as well, which EXPECT_THROW alone would not allow; FAIL is reached
  // when nothing is thrown.
  try {
    t.AsNumber(2, 3);
    FAIL();
  } catch (const EQELDStructError& e) {
    EXPECT_EQ(e.Message(), "Class TStringArray: invalid numeric string: [2,3]: abc");
  }
  for (const char* bad : {"1.5.2", "1e", "1 2", "- 1", "1e9999"}) {
    t.SetElem(1, 2, bad);
    EXPECT_THROW(t.AsInteger(1, 2), EQELDStructError) << bad;
  }
  // A cell outside the table counts as 0 instead of raising an error.
  EXPECT_EQ(t.AsNumber(7, 7), 0);
}

TEST(StringArray, ResizeAttributesAndEvents) {
  TStringArray t(nullptr);
  int events = 0;
  t.OnChange = [&](TObject*) { ++events; };
  // Impossible sizes are refused with false, while the present size is accepted with true; neither
  // fires OnChange.
  EXPECT_FALSE(t.Resize(0, 5));
  EXPECT_FALSE(t.Resize(2, -1));
  EXPECT_TRUE(t.Resize(1, 1));
  EXPECT_EQ(events, 0);
  EXPECT_TRUE(t.Resize(3, 4));
  EXPECT_EQ(events, 1);
  for (int32_t c = 0; c <= 3; ++c)
    for (int32_t r = 1; r <= 4; ++r) t.SetElem(c, r, std::to_string(10 * c + r));
  t.SetRowAttrib(4, 44);
  t.SetColAttrib(3, 33);
  t.SetRowAttrib(5, 1);
  t.SetColAttrib(0, 1);
  // Sixteen cells, as column 0 is filled too, and two attributes. Row 5 and column 0 take no
  // attribute, so these calls fire nothing.
  EXPECT_EQ(events, 1 + 16 + 2);
  EXPECT_EQ(t.RowAttrib(4), 44);
  EXPECT_EQ(t.ColAttrib(3), 33);
  EXPECT_EQ(t.ColAttrib(0), 0);

  // Shrinking drops texts and attributes for good; growing again must bring empty ones and not the
  // old values.
  t.SetNrOfRows(2);
  t.SetNrOfColumns(2);
  t.SetNrOfRows(4);
  t.SetNrOfColumns(3);
  EXPECT_EQ(t.Elem(2, 2), "22");
  EXPECT_EQ(t.Elem(0, 2), "2");
  EXPECT_EQ(t.Elem(3, 1), "");
  EXPECT_EQ(t.Elem(1, 3), "");
  EXPECT_EQ(t.RowAttrib(4), 0);
  EXPECT_EQ(t.ColAttrib(3), 0);
  EXPECT_EQ(t.AddRow(), 5);
  EXPECT_EQ(t.Elem(1, 5), "");

  // An allocation step below 1 counts as 1.
  t.SetAllocRowsBy(0);
  EXPECT_TRUE(t.Resize(3, 25));
  EXPECT_EQ(t.Elem(2, 2), "22");
  t.SetAllocRowsBy(-7);
  EXPECT_TRUE(t.Resize(4, 3));
  EXPECT_EQ(t.Elem(2, 2), "22");

  // None of the next four calls fires OnChange; UnSort further down does, once.
  events = 0;
  t.Clear();
  t.CommitSorting();
  t.GarbageCollection();
  t.SetSortOrder(1, 2);
  EXPECT_EQ(events, 0);
  EXPECT_EQ(t.SortOrder(1), 2);
  // Neither a physical row beyond the last nor logical row 0 is accepted, so the earlier value 2
  // stays.
  t.SetSortOrder(1, 9);
  t.SetSortOrder(0, 1);
  EXPECT_EQ(t.SortOrder(1), 2);
  t.UnSort();
  EXPECT_EQ(events, 1);
  EXPECT_EQ(t.NumBuffers(), 1);
  EXPECT_EQ(t.Elem(2, 2), "");
}

TEST(StringArray, SortExamples) {
  TStringArray t(nullptr);
  // Traced ascending: gap 3 compares b with C and leaves them; gap 2 exchanges b with a; gap 1
  // changes nothing. The order is 3, 2, 1, 4, and "a" comes before its equal "A". The passes make
  // 1, 2 and 3 comparisons out of an estimate of 10, hence 10, 30 and 60.
  FillColumn(t, 1, {"b", "A", "a", "C"});
  std::vector<int32_t> progress;
  t.OnPercentDone = [&](TObject*, int32_t p) { progress.push_back(p); };
  int events = 0;
  t.OnChange = [&](TObject*) { ++events; };
  t.Sort(1, 0, true);
  EXPECT_EQ(Column(t, 1), std::vector<std::string>({"a", "A", "b", "C"}));
  EXPECT_EQ(SortOrderOf(t), Order({3, 2, 1, 4}));
  EXPECT_EQ(progress, std::vector<int32_t>({0, 10, 30, 60, 100}));
  EXPECT_EQ(events, 1);
  t.UnSort();
  // Descending, gap 3 exchanges b with C and gap 2 exchanges A with b, which gives 4, 1, 3, 2. The
  // sort starts from the order it finds, so UnSort comes first.
  t.Sort(1, 0, false);
  EXPECT_EQ(Column(t, 1), std::vector<std::string>({"C", "b", "a", "A"}));
  EXPECT_EQ(SortOrderOf(t), Order({4, 1, 3, 2}));
  t.UnSort();  // the texts never left their rows
  EXPECT_EQ(Column(t, 1), std::vector<std::string>({"b", "A", "a", "C"}));
  t.Sort(1, 0, false);
  // Committing moves the texts into the sorted rows and resets the order to 1 to n, so the former
  // row order can no longer be had back.
  t.CommitSorting();
  EXPECT_EQ(SortOrderOf(t), Order({1, 2, 3, 4}));
  EXPECT_EQ(Column(t, 1), std::vector<std::string>({"C", "b", "a", "A"}));

  // Keys pass through the hook, which here reverses them.
  TStringArray h(nullptr);
  FillColumn(h, 1, {"ab", "ba", "ca"});
  int calls = 0;
  h.OnBeforeSortExchange = [&](TObject* s, const std::string& in, std::string& out) {
    EXPECT_EQ(s, &h);
    // The result arrives already filled with the input, so a hook that does nothing leaves the key
    // unchanged. Other tests use this to send a sort through the hook without altering its
    // outcome.
    EXPECT_EQ(out, in);
    out.assign(in.rbegin(), in.rend());
    ++calls;
  };
  h.Sort(1, 0, true);
  EXPECT_EQ(Column(h, 1), std::vector<std::string>({"ba", "ca", "ab"}));
  EXPECT_GT(calls, 0);

  // One row: progress 0 and 100, nothing else.
  TStringArray one(nullptr);
  progress.clear();
  events = 0;
  one.OnPercentDone = [&](TObject*, int32_t p) { progress.push_back(p); };
  one.OnChange = [&](TObject*) { ++events; };
  one.Sort(1, 0, true);
  EXPECT_EQ(progress, std::vector<int32_t>({0, 100}));
  EXPECT_EQ(events, 0);
}

// The cached sort and the sort through a key hook give the order, and the
// progress steps, of the comb sort written out plainly.
TEST(StringArray, SortMatchesReference) {
  std::mt19937 rng(31);
  // Chosen for the comparison's edges: pairs that differ only in case, prefixes of one another,
  // texts of seven, eight and nine bytes, and bytes below the blank and above 127.
  const std::vector<std::string> words = {"", "a", "B", "b", "abc", "ABD", "Zebra", "zebra", "abcdefg",
                                          "abcdefgh", "ABCDEFGH", "abcdefghi", "abcdefgx", "\xC3\xA9", "a b",
                                          "abcdefg\x01", "~", "0", "10", "9"};
  for (int round = 0; round < 12; ++round) {
    const int32_t n = round < 3 ? round + 2 : 5 + static_cast<int32_t>(rng() % 400);
    TStringArray t(nullptr);
    std::vector<std::string> c1, c2;
    const Order start = FillShuffled(t, n, rng, c1, c2, [&] { return words[rng() % words.size()]; });
    const bool asc = round % 2 == 0;
    const int32_t sec = round % 3 == 0 ? 0 : 2;
    std::vector<int32_t> expProgress, progress;
    const Order expected = ReferenceSort(c1, sec ? &c2 : nullptr, asc, start, &expProgress);

    t.OnPercentDone = [&](TObject*, int32_t p) { progress.push_back(p); };
    t.Sort(1, sec, asc);
    EXPECT_EQ(SortOrderOf(t), expected) << round;
    EXPECT_EQ(progress, expProgress) << round;

    TStringArray h(nullptr);
    h.Assign(&t);
    // The assigned copy comes from a table already sorted, so the starting order is put back to
    // give both sorts the same start.
    for (int32_t i = 0; i < n; ++i) h.SetSortOrder(i + 1, start[static_cast<size_t>(i)]);
    h.OnPercentDone = nullptr;
    h.OnBeforeSortExchange = [](TObject*, const std::string&, std::string&) {};
    h.Sort(1, sec, asc);
    EXPECT_EQ(SortOrderOf(h), expected) << round;
  }
  // A key column outside the table reads as empty keys.
  TStringArray t(nullptr);
  FillColumn(t, 1, {"b", "a"});
  // All keys are equal, so nothing is exchanged; with column 1 as the second key, "a" in row 2
  // comes first.
  t.Sort(5, 0, true);
  EXPECT_EQ(SortOrderOf(t), Order({1, 2}));
  t.Sort(5, 1, true);
  EXPECT_EQ(SortOrderOf(t), Order({2, 1}));
}

// Keys of the bytes around A-Z and beyond 127, of any length, sharing a
// prefix in some rounds and differing anywhere: the order and progress of
// the comb sort written out plainly.
TEST(StringArray, SortMatchesReferenceOnAnyBytes) {
  std::mt19937 rng(77);
  // A braced list of characters keeps the leading zero byte, which a plain literal would treat as
  // its end.
  const std::string bytes{'\0', '@', 'A', 'M', 'Z', '[', '`', 'a', 'm', 'z', '{', '\x7F', '\x80', '\xC1', '\xDA', '\xFF'};
  for (int round = 0; round < 40; ++round) {
    const int32_t n = 2 + static_cast<int32_t>(rng() % 600);
    const std::string prefix = round % 3 == 0 ? "" : std::string(static_cast<size_t>(rng() % 14), 'Q');
    // Two bytes in some rounds: many keys equal, or equal in their first
    // words.
    const size_t kinds = round % 4 == 0 ? 2 : bytes.size(), longest = round % 8 == 0 ? 6 : 20;
    auto key = [&] {
      std::string k = prefix;
      for (size_t len = rng() % (longest + 1); len > 0; --len) k += bytes[rng() % kinds];
      return k;
    };
    TStringArray t(nullptr);
    std::vector<std::string> c1, c2;
    const Order start = FillShuffled(t, n, rng, c1, c2, key);
    const bool asc = round % 2 == 0;
    const int32_t sec = round % 5 < 2 ? 0 : 2;
    std::vector<int32_t> expProgress, progress;
    const Order expected = ReferenceSort(c1, sec ? &c2 : nullptr, asc, start, &expProgress);
    // Assigned before t is sorted, so that h sorts from the same mixed order as t.
    TStringArray h(nullptr);  // the comparisons through a key hook
    h.Assign(&t);
    h.OnBeforeSortExchange = [](TObject*, const std::string&, std::string&) {};
    t.OnPercentDone = [&](TObject*, int32_t p) { progress.push_back(p); };
    t.Sort(1, sec, asc);
    ASSERT_EQ(SortOrderOf(t), expected) << round;
    EXPECT_EQ(progress, expProgress) << round;
    h.Sort(1, sec, asc);
    ASSERT_EQ(SortOrderOf(h), expected) << round;
  }
}

// Keys read once: the order of the sort that asks the hook in every
// comparison, the hook asked for Col in every row, then for ColSec; a hook
// that resizes the table leaves the order alone and fires no OnChange.
TEST(StringArray, SortKeysOnceAsSortWithAHook) {
  TStringArray t(nullptr);
  ASSERT_TRUE(t.Resize(2, 6));
  const char* texts[][2] = {{"b", "2"}, {"A", "9"}, {"a", "1"}, {"c", "0"}, {"b", "1"}, {"a", "1"}};
  for (int32_t r = 1; r <= 6; ++r) {
    t.SetElem(1, r, texts[r - 1][0]);
    t.SetElem(2, r, texts[r - 1][1]);
  }
  const auto reverse = [](TObject*, const std::string& In, std::string& Out) { Out.assign(In.rbegin(), In.rend()); };
  for (const int32_t sec : {0, 2})
    for (const bool asc : {true, false}) {
      TStringArray ref(nullptr);
      ref.Assign(&t);
      ref.OnBeforeSortExchange = reverse;
      ref.Sort(1, sec, asc);
      TStringArray once(nullptr);
      once.Assign(&t);
      std::vector<std::pair<TObject*, std::string>> asked;
      // Records who asked and with which text; the sequence of calls is compared below, not only
      // the resulting order.
      once.SortKeysOnce(1, sec, asc, [&](TObject* Sender, const std::string& In, std::string& Out) {
        EXPECT_EQ(Out, In);
        asked.emplace_back(Sender, In);
        reverse(Sender, In, Out);
      });
      EXPECT_EQ(SortOrderOf(once), SortOrderOf(ref));
      std::vector<std::pair<TObject*, std::string>> want;
      // Without a second key the hook is asked six times, with one twelve times: column 1 for rows
      // 1 to 6, then column 2.
      for (int32_t c = 1; c <= (sec ? 2 : 1); ++c)
        for (int32_t r = 1; r <= 6; ++r) want.emplace_back(&once, texts[r - 1][c - 1]);
      EXPECT_EQ(asked, want);
    }
  int events = 0;
  t.OnChange = [&](TObject*) { ++events; };
  // The first call takes a row away; the test for six rows keeps the later calls from doing it
  // again. The sort must then give up, as its keys no longer belong to the rows.
  t.SortKeysOnce(1, 0, true, [&](TObject*, const std::string&, std::string&) {
    if (t.NrOfRows() == 6) t.SetNrOfRows(5);
  });
  EXPECT_EQ(events, 1);  // the resize's own
  EXPECT_EQ(SortOrderOf(t), Order({1, 2, 3, 4, 5}));
}

// Keys given by the caller; rows marked last after all others; keys of
// another count move nothing.
TEST(StringArray, SortByKeys) {
  TStringArray t(nullptr);
  t.SetNrOfRows(5);
  TSortKeys k, shorter;
  for (const char* s : {"d", "B", "a", "c", "b"}) k.Add(s);
  EXPECT_EQ(k[1], "B");  // compared folded, kept as given
  // Marks row 3. Its key "a" would come first, but the marked row goes behind the others: B, b, c,
  // d, then a.
  const std::vector<uint8_t> last{0, 0, 1, 0, 0};
  t.SortByKeys(k, nullptr, true, &last);
  EXPECT_EQ(SortOrderOf(t), Order({2, 5, 4, 1, 3}));
  t.UnSort();  // the keys are those of the rows in this order
  t.SortByKeys(k, nullptr, false);
  // Row 5 comes before row 2 although "b" and "B" are equal: at gap 2 first B changes places with
  // c, then a with b, which brings b ahead.
  EXPECT_EQ(SortOrderOf(t), Order({1, 4, 5, 2, 3}));
  shorter.Add("a");
  // One key or one mark for five rows is a wrong count, whether given as first key, second key or
  // marks; the three calls leave the order at 1 to 5.
  t.UnSort();
  t.SortByKeys(shorter, nullptr, true);
  t.SortByKeys(k, &shorter, true);
  const std::vector<uint8_t> lastShort{1};
  t.SortByKeys(k, nullptr, true, &lastShort);
  EXPECT_EQ(SortOrderOf(t), Order({1, 2, 3, 4, 5}));
}

// The vector pass and the plain one make the exchanges of one pair at a time.
TEST(StringArray, CombSortPassOnEveryPath) {
  std::mt19937 rng(8);
  for (int round = 0; round < 400; ++round) {
    // Up to 90 items with gaps up to 70, so some rounds have no pair at all; the pass must then
    // change nothing and return false.
    const auto n = static_cast<size_t>(std::uniform_int_distribution<int>(0, 90)(rng));
    const int32_t gap = std::uniform_int_distribution<int32_t>(1, 70)(rng);
    const uint32_t ranks = std::uniform_int_distribution<uint32_t>(1, 2000)(rng);
    std::vector<uint64_t> items(n);
    for (size_t i = 0; i < n; ++i)
      items[i] = (uint64_t{std::uniform_int_distribution<uint32_t>(0, ranks - 1)(rng)} << 32) | i;
    // Ranks with the top bit set compare without sign.
    if (round % 7 == 0 && n > 0) items[0] |= uint64_t{0xFFFFFFFF} << 32;
    if (round % 5 == 0)
      for (size_t i = 0; i < n; i += 3) items[i] ^= uint64_t{0x80000000} << 32;
    std::vector<uint64_t> want = items;
    bool wantExchanged = false;
    // Pairs are taken strictly from the front, because an exchange at i changes what is compared
    // at i + gap later. With gap 1 a large item travels through the whole list in one pass, and a
    // pass that takes several pairs at once must still give this result.
    for (size_t i = 0; i + static_cast<size_t>(gap) < n; ++i)
      if ((want[i] >> 32) > (want[i + static_cast<size_t>(gap)] >> 32)) {
        std::swap(want[i], want[i + static_cast<size_t>(gap)]);
        wantExchanged = true;
      }
    std::vector<uint64_t> fast = items, plain = items;
    EXPECT_EQ(detail::CombSortPass(fast, gap), wantExchanged);
    {
      // Lives for this block only, so one call takes the portable path and the next round starts
      // on the fast one again.
      TForcePortableKernels portable;
      EXPECT_EQ(detail::CombSortPass(plain, gap), wantExchanged);
    }
    ASSERT_EQ(fast, want) << "round " << round;
    ASSERT_EQ(plain, want) << "round " << round;
  }
}

TEST(StringArray, SearchInSortedColumn) {
  TStringArray t(nullptr);
  // Sorted with case ignored, as the search requires; the doubled texts test which of several
  // equal rows is reported.
  FillColumn(t, 1, {"", "", "apple", "Banana", "banana", "cherry", "date"});
  int32_t row = 0;
  // A limit of -1 stands for the first or last row of the table.
  EXPECT_TRUE(t.FindCellInSortedColumn("date", true, 1, -1, -1, true, row));
  EXPECT_EQ(row, 7);
  EXPECT_TRUE(t.FindCellInSortedColumn("BANANA", false, 1, 1, 7, true, row));
  EXPECT_EQ(row, 4);  // the first of equal texts
  EXPECT_TRUE(t.FindCellInSortedColumn("cherry", true, 1, 6, 6, true, row));
  EXPECT_EQ(row, 6);
  EXPECT_TRUE(t.FindCellInSortedColumn("", true, 1, 2, 5, true, row));
  EXPECT_EQ(row, 1);  // before RowLow
  EXPECT_FALSE(t.FindCellInSortedColumn("coconut", false, 1, -1, -1, true, row));
  // When nothing matches, row is still set near the place where the text belongs, here between
  // "cherry" in 6 and "date" in 7.
  EXPECT_GE(row, 6);
  EXPECT_LE(row, 7);
  EXPECT_TRUE(t.FindCellInSortedColumn("APPLE", false, 9, 7, 1, true, row));  // column clamped, rows swapped
  EXPECT_EQ(row, 3);

  TStringArray d(nullptr);
  // The same search on a falling column, with the ascending argument false; of the two "y" the
  // first is wanted again.
  FillColumn(d, 1, {"z", "y", "y", "b", "a"});
  for (const auto& [text, want] : std::vector<std::pair<std::string, int32_t>>{
           {"z", 1}, {"y", 2}, {"b", 4}, {"a", 5}}) {
    EXPECT_TRUE(d.FindCellInSortedColumn(text, true, 1, -1, -1, false, row)) << text;
    EXPECT_EQ(row, want) << text;
  }
}

TEST(StringArray, LinearSearch) {
  TStringArray t(nullptr);
  ASSERT_TRUE(t.Resize(3, 3));
  t.SetElem(0, 1, "key");
  t.SetElem(2, 2, "Hello World");
  t.SetElem(1, 3, "world");
  t.SetElem(3, 3, "hello");
  int32_t col = -9, row = -9;
  // Both [2,2] and [1,3] contain the word. The cells are searched row by row, so row 2 wins
  // although its column is further right.
  EXPECT_TRUE(t.FindCell("WORLD", false, -1, 3, -1, -1, col, row));
  EXPECT_EQ(col, 2);
  EXPECT_EQ(row, 2);
  EXPECT_TRUE(t.FindCell("world", true, 0, 3, 1, 3, col, row));
  EXPECT_EQ(col, 1);
  EXPECT_EQ(row, 3);
  // Limits given in reverse are accepted, for columns and rows alike.
  EXPECT_TRUE(t.FindCellExact("hello", true, 3, 0, 3, 1, col, row));
  EXPECT_EQ(col, 3);
  EXPECT_TRUE(t.FindCell("ke", true, -1, -1, -1, -1, col, row));
  EXPECT_EQ(col, 0);
  col = row = -9;
  // An empty text matches nothing in a search for parts, whereas the exact search below finds an
  // empty cell. A failed search leaves col and row untouched, which the -9 shows.
  EXPECT_FALSE(t.FindCell("", true, -1, -1, -1, -1, col, row));
  EXPECT_FALSE(t.FindCellExact("hello world", true, -1, -1, -1, -1, col, row));
  EXPECT_FALSE(t.FindCell("world", true, 1, 3, 1, 2, col, row));
  EXPECT_EQ(col, -9);
  EXPECT_EQ(row, -9);
  EXPECT_TRUE(t.FindCellExact("", true, 1, 1, -1, -1, col, row));
  EXPECT_EQ(row, 1);
}

TEST(StringArray, RowEditsKeepSortedOrder) {
  TStringArray t(nullptr);
  ASSERT_TRUE(t.Resize(2, 4));
  const std::vector<std::string> v = {"d", "b", "c", "a"};
  for (int32_t r = 1; r <= 4; ++r) {
    t.SetElem(1, r, v[static_cast<size_t>(r - 1)]);
    t.SetElem(0, r, "row" + std::to_string(r));
    t.SetRowAttrib(r, static_cast<uint8_t>(r));
  }
  // The sorted rows are the physical rows 4, 2, 3, 1. The labels in column 0 and the attributes
  // carry those numbers, so the checks below show which physical row moved where.
  t.Sort(1, 0, true);
  // Row numbers are logical: the empty row appears in second place of the sorted view, and the
  // other rows keep their order around it.
  t.InsertRow(2);
  EXPECT_EQ(Column(t, 1), std::vector<std::string>({"a", "", "b", "c", "d"}));
  EXPECT_EQ(Column(t, 0), std::vector<std::string>({"row4", "", "row2", "row3", "row1"}));
  EXPECT_EQ(t.RowAttrib(1), 4);
  EXPECT_EQ(t.RowAttrib(2), 0);
  EXPECT_EQ(t.RowAttrib(5), 1);
  t.RemoveRow(4);
  EXPECT_EQ(Column(t, 1), std::vector<std::string>({"a", "", "b", "d"}));
  EXPECT_EQ(t.RowAttrib(4), 1);
  t.CopyRow(1, 2);
  EXPECT_EQ(Column(t, 0), std::vector<std::string>({"row4", "row4", "row2", "row1"}));
  EXPECT_EQ(t.RowAttrib(2), 4);
  // Row 9 and row 0 lie outside the table, so neither call changes the row count.
  t.InsertRow(9);
  t.RemoveRow(0);
  EXPECT_EQ(t.NrOfRows(), 4);

  TStringArray one(nullptr);
  one.SetElem(0, 1, "x");
  one.SetElem(1, 1, "y");
  one.SetRowAttrib(1, 5);
  // The table keeps at least one row. Removing the last one empties it instead, column 0 and
  // attribute included.
  one.RemoveRow(1);
  EXPECT_EQ(one.NrOfRows(), 1);
  EXPECT_EQ(one.Elem(0, 1), "");
  EXPECT_EQ(one.Elem(1, 1), "");
  EXPECT_EQ(one.RowAttrib(1), 0);
}

TEST(StringArray, ColumnEditsAndEmptiness) {
  TStringArray t(nullptr);
  ASSERT_TRUE(t.Resize(3, 2));
  for (int32_t c = 0; c <= 3; ++c) {
    t.SetElem(c, 1, "c" + std::to_string(c));
    if (c > 0) t.SetColAttrib(c, static_cast<uint8_t>(c));
  }
  // Columns from 2 on move up by one and take their attributes along; the new column is empty with
  // attribute 0.
  t.InsertColumn(2);
  EXPECT_EQ(t.NrOfColumns(), 4);
  EXPECT_EQ(t.Elem(1, 1), "c1");
  EXPECT_EQ(t.Elem(2, 1), "");
  EXPECT_EQ(t.Elem(3, 1), "c2");
  EXPECT_EQ(t.Elem(4, 1), "c3");
  EXPECT_EQ(t.ColAttrib(2), 0);
  EXPECT_EQ(t.ColAttrib(4), 3);
  t.RemoveColumn(1);
  EXPECT_EQ(t.NrOfColumns(), 3);
  EXPECT_EQ(t.Elem(0, 1), "c0");
  EXPECT_EQ(t.Elem(1, 1), "");
  EXPECT_EQ(t.Elem(2, 1), "c2");
  EXPECT_EQ(t.ColAttrib(3), 3);
  // Column 0 cannot be removed, and an insertion needs an existing column; 4 is beyond the last,
  // so both calls do nothing.
  t.RemoveColumn(0);
  t.InsertColumn(4);
  EXPECT_EQ(t.NrOfColumns(), 3);

  EXPECT_TRUE(t.ColumnEmpty(1));
  EXPECT_FALSE(t.ColumnEmpty(0));
  EXPECT_TRUE(t.ColumnEmpty(9));
  EXPECT_FALSE(t.RowEmpty(1));
  EXPECT_TRUE(t.RowEmpty(2));
  // RowEmpty looks neither at column 0 nor at cells holding only blanks, so row 2 still counts as
  // empty. Rows and columns outside the table count as empty too.
  t.SetElem(0, 2, "only column 0");
  t.SetElem(3, 2, "   ");
  EXPECT_TRUE(t.RowEmpty(2));
  EXPECT_TRUE(t.RowEmpty(7));

  TStringArray one(nullptr);
  one.SetElem(1, 1, "x");
  one.SetColAttrib(1, 9);
  one.RemoveColumn(1);
  EXPECT_EQ(one.NrOfColumns(), 1);
  EXPECT_EQ(one.Elem(1, 1), "");
  EXPECT_EQ(one.ColAttrib(1), 0);
}

TEST(StringArray, GarbageCollectionCompactsPools) {
  TStringArray t(nullptr);
  ASSERT_TRUE(t.Resize(3, 200));
  std::mt19937 rng(2);
  // Each cell is written six times with changing lengths. A text longer than its slot takes a new
  // one, which leaves unused room behind for the collection to remove.
  for (int round = 0; round < 6; ++round)
    for (int32_t c = 0; c <= 3; ++c)
      for (int32_t r = 1; r <= 200; ++r) t.SetElem(c, r, std::string(rng() % 120, static_cast<char>('a' + c)));
  // Sorted first, to see that the collection keeps the order as well as the texts.
  t.Sort(0, 0, true);
  std::vector<std::vector<std::string>> before;
  for (int32_t c = 0; c <= 3; ++c) before.push_back(Column(t, c));
  const int32_t pools = t.NumBuffers();
  t.GarbageCollection();
  EXPECT_EQ(t.NumBuffers(), pools);
  int64_t live = 0;
  for (int32_t c = 0; c <= 3; ++c) {
    EXPECT_EQ(Column(t, c), before[static_cast<size_t>(c)]);
    // A text takes one byte more than its length, empty ones included. After compaction the pools
    // must hold exactly these bytes; FirstFree counts from 1, hence the - 1 below. The number of
    // pools stays, even if some are left with free room.
    for (const std::string& s : before[static_cast<size_t>(c)]) live += static_cast<int64_t>(s.size()) + 1;
  }
  int64_t firstFree = 0;
  for (int32_t k = 1; k <= pools; ++k) firstFree += t.FirstFree(k) - 1;
  EXPECT_EQ(firstFree, live);
  // The freed room is used again, and the texts stay intact.
  t.SetElem(1, 1, std::string(100, 'x'));
  EXPECT_EQ(t.Elem(1, 1), std::string(100, 'x'));
  EXPECT_EQ(t.Elem(2, 1), before[2][0]);
}

// Random sequences of operations against a plain model: physical rows of
// strings, the sort order and the attributes.
TEST(StringArray, MatchesModelUnderRandomOperations) {
  struct Model {
    std::vector<std::vector<std::string>> cells;  // [column][physical row - 1]
    Order order;
    std::vector<uint8_t> rowAttr, colAttr;
    int32_t Rows() const { return static_cast<int32_t>(order.size()); }
    int32_t Cols() const { return static_cast<int32_t>(colAttr.size()); }
    void Identity() {
      for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i) + 1;
    }
    // Texts and attributes keep their physical rows, and the sort order goes back to 1 to n, as it
    // does in the table.
    void Resize(int32_t nc, int32_t nr) {
      cells.resize(static_cast<size_t>(nc) + 1);
      for (auto& col : cells) col.resize(static_cast<size_t>(nr));
      rowAttr.resize(static_cast<size_t>(nr), 0);
      colAttr.resize(static_cast<size_t>(nc), 0);
      order.resize(static_cast<size_t>(nr));
      Identity();
    }
  } m;
  m.Resize(1, 1);
  TStringArray t(nullptr);
  std::mt19937 rng(97);
  auto word = [&] {
    static const char* w[] = {"", "a", "A", "b", "abc", "abcdefgh", "ABCDEFGHI", " ", "zz", "\xC3\xA9t\xC3\xA9"};
    return std::string(w[rng() % 10]);
  };
  for (int step = 0; step < 1500; ++step) {
    const int32_t nr = m.Rows(), nc = m.Cols();
    const auto r = static_cast<int32_t>(rng() % static_cast<uint32_t>(nr + 2));  // 0..nr+1
    const auto c = static_cast<int32_t>(rng() % static_cast<uint32_t>(nc + 3)) - 1;  // -1..nc+1
    // Rows and columns are drawn slightly beyond the table on purpose. The model changes only when
    // they are inside, so the calls outside must do nothing.
    const bool rowIn = r >= 1 && r <= nr, colIn = c >= 0 && c <= nc;
    const auto phys = [&](int32_t lr) { return static_cast<size_t>(m.order[static_cast<size_t>(lr - 1)] - 1); };
    switch (rng() % 16) {
      case 0: case 1: case 2: case 3: {
        const std::string s = word();
        t.SetElem(c, r, s);
        if (rowIn && colIn) m.cells[static_cast<size_t>(c)][phys(r)] = s;
        break;
      }
      case 4: {
        const auto v = static_cast<uint8_t>(rng());
        t.SetRowAttrib(r, v);
        if (rowIn) m.rowAttr[phys(r)] = v;
        t.SetColAttrib(c, v);
        if (c >= 1 && c <= nc) m.colAttr[static_cast<size_t>(c - 1)] = v;
        break;
      }
      case 5:
        t.InsertRow(r);
        if (rowIn) {
          // The new row takes the physical place p of the row now at r, and rows from p on move up
          // by one. With the order 3, 1, 2 and r = 1, p is 3; the old 3 becomes 4 and the result
          // is 3, 4, 1, 2.
          const auto p = static_cast<int32_t>(phys(r)) + 1;
          for (auto& col : m.cells) col.insert(col.begin() + (p - 1), std::string());
          m.rowAttr.insert(m.rowAttr.begin() + (p - 1), 0);
          for (int32_t& v : m.order)
            if (v >= p) ++v;
          m.order.insert(m.order.begin() + (r - 1), p);
        }
        break;
      case 6:
        t.RemoveRow(r);
        if (rowIn && nr == 1) {
          for (auto& col : m.cells) col[0].clear();
          m.rowAttr[0] = 0;
        } else if (rowIn) {
          const auto p = static_cast<int32_t>(phys(r)) + 1;
          for (auto& col : m.cells) col.erase(col.begin() + (p - 1));
          m.rowAttr.erase(m.rowAttr.begin() + (p - 1));
          // The entry of the removed row goes first, then larger numbers close the gap: from 3, 1,
          // 2 the removal of logical row 2 leaves 3, 2 and then 2, 1.
          m.order.erase(m.order.begin() + (r - 1));
          for (int32_t& v : m.order)
            if (v > p) --v;
        }
        break;
      case 7:
        t.InsertColumn(c);
        if (c >= 1 && c <= nc) {
          m.cells.insert(m.cells.begin() + c, std::vector<std::string>(static_cast<size_t>(nr)));
          m.colAttr.insert(m.colAttr.begin() + (c - 1), 0);
          // Inserting or removing a column drops the sort order, unlike the row edits, which keep
          // it.
          m.Identity();
        }
        break;
      case 8:
        t.RemoveColumn(c);
        if (c >= 1 && c <= nc && nc == 1) {
          for (auto& s : m.cells[1]) s.clear();
          m.colAttr[0] = 0;
        } else if (c >= 1 && c <= nc) {
          m.cells.erase(m.cells.begin() + c);
          m.colAttr.erase(m.colAttr.begin() + (c - 1));
          m.Identity();
        }
        break;
      case 9: {
        const auto nnr = static_cast<int32_t>(rng() % 30), nnc = static_cast<int32_t>(rng() % 5);
        // A resize to the present size succeeds but must keep the sort order, so the model, whose
        // Resize resets it, is left alone then.
        const bool changes = nnr > 0 && nnc > 0 && (nnr != nr || nnc != nc);
        EXPECT_EQ(t.Resize(nnc, nnr), nnr > 0 && nnc > 0);
        if (changes) m.Resize(nnc, nnr);
        break;
      }
      case 10: {
        // Reaches one column past the last, which reads as empty keys. A second key of 0 or below
        // counts as none, so column 0 can only be the first key.
        const auto col = static_cast<int32_t>(rng() % static_cast<uint32_t>(nc + 2));
        const auto sec = static_cast<int32_t>(rng() % static_cast<uint32_t>(nc + 2)) - 1;
        const bool asc = rng() % 2;
        std::vector<std::string> prim(static_cast<size_t>(nr)), second(static_cast<size_t>(nr));
        for (size_t p = 0; p < static_cast<size_t>(nr); ++p) {
          prim[p] = col <= nc ? m.cells[static_cast<size_t>(col)][p] : "";
          second[p] = sec >= 0 && sec <= nc ? m.cells[static_cast<size_t>(sec)][p] : "";
        }
        // The model's present order goes in as the starting order, since the table too sorts on
        // from where it stands.
        m.order = ReferenceSort(prim, sec > 0 ? &second : nullptr, asc, m.order, nullptr);
        t.Sort(col, sec, asc);
        break;
      }
      case 11:
        t.CommitSorting();
        {
          // The rows are gathered into copies, as writing in place would overwrite rows still to
          // be read. Identity comes last because phys needs the old order until then.
          auto cells = m.cells;
          auto attr = m.rowAttr;
          for (int32_t k = 1; k <= nr; ++k) {
            for (size_t cc = 0; cc < cells.size(); ++cc) cells[cc][static_cast<size_t>(k - 1)] = m.cells[cc][phys(k)];
            attr[static_cast<size_t>(k - 1)] = m.rowAttr[phys(k)];
          }
          m.cells = cells;
          m.rowAttr = attr;
          m.Identity();
        }
        break;
      case 12: {
        const auto d = static_cast<int32_t>(rng() % static_cast<uint32_t>(nr + 2));
        t.CopyRow(r, d);
        if (rowIn && d >= 1 && d <= nr) {
          for (auto& col : m.cells) col[phys(d)] = col[phys(r)];
          m.rowAttr[phys(d)] = m.rowAttr[phys(r)];
        }
        break;
      }
      case 13:
        // The model has no counterpart: a collection must not change anything that can be read
        // from the table.
        t.GarbageCollection();
        break;
      case 14:
        if (rng() % 4 == 0) {
          t.UnSort();
          m.Identity();
        }
        break;
      default:
        if (rng() % 20 == 0) {
          t.Clear();
          for (auto& col : m.cells)
            for (auto& s : col) s.clear();
          std::fill(m.rowAttr.begin(), m.rowAttr.end(), 0);
          std::fill(m.colAttr.begin(), m.colAttr.end(), 0);
          m.Identity();
        }
        break;
    }
    // The whole table is compared after each step, so a failure names the operation that caused it
    // and not a later one.
    ASSERT_EQ(t.NrOfRows(), m.Rows()) << step;
    ASSERT_EQ(t.NrOfColumns(), m.Cols()) << step;
    for (int32_t lr = 1; lr <= m.Rows(); ++lr) {
      ASSERT_EQ(t.SortOrder(lr), m.order[static_cast<size_t>(lr - 1)]) << step;
      ASSERT_EQ(t.RowAttrib(lr), m.rowAttr[phys(lr)]) << step;
      for (int32_t cc = 0; cc <= m.Cols(); ++cc) {
        ASSERT_EQ(t.Elem(cc, lr), m.cells[static_cast<size_t>(cc)][phys(lr)]) << step << " " << cc << " " << lr;
        ASSERT_EQ(t.ElemView(cc, lr), t.Elem(cc, lr));
      }
    }
    ASSERT_EQ(t.ElemView(0, m.Rows() + 1), "");
    ASSERT_EQ(t.ElemView(m.Cols() + 1, 1), "");
    for (int32_t cc = 1; cc <= m.Cols(); ++cc) ASSERT_EQ(t.ColAttrib(cc), m.colAttr[static_cast<size_t>(cc - 1)]);
  }
}

TEST(StringArray, XmlRoundTrip) {
  TTempDir dir;
  TStringArray t(nullptr);
  ASSERT_TRUE(t.Resize(3, 4));
  // Texts that could break the file: blanks at the ends, markup characters, a line break and the
  // closing tag itself. Cells where row plus column is divisible by 3 stay empty.
  const std::vector<std::string> texts = {"plain", " blanks ", "a<b>&\"'", "line\r\nbreak", "</stringarray>"};
  for (int32_t r = 1; r <= 4; ++r)
    for (int32_t c = 0; c <= 3; ++c)
      if ((r + c) % 3 != 0) t.SetElem(c, r, texts[static_cast<size_t>(r + c) % texts.size()] + std::to_string(r));
  t.SetRowAttrib(2, 7);
  t.SetColAttrib(3, 200);
  // Sorted so that logical and physical rows differ, which shows in which order the rows are
  // saved.
  t.Sort(1, 0, false);
  const std::string file = dir.Path("table.xml");
  t.SaveAsXMLFile(file, "Cells");

  TStringArray u(nullptr);
  u.SetElem(1, 1, "old");
  // The name is matched without regard to case, and the old content and size are replaced.
  ASSERT_TRUE(u.LoadFromXMLFile(file, "cells"));
  ASSERT_EQ(u.NrOfColumns(), 3);
  ASSERT_EQ(u.NrOfRows(), 4);
  for (int32_t r = 1; r <= 4; ++r) {
    EXPECT_EQ(u.SortOrder(r), r);  // the logical order became the physical one
    EXPECT_EQ(u.RowAttrib(r), t.RowAttrib(r));
    for (int32_t c = 0; c <= 3; ++c) EXPECT_EQ(u.Elem(c, r), t.Elem(c, r)) << c << " " << r;
  }
  EXPECT_EQ(u.ColAttrib(3), 200);
  EXPECT_FALSE(u.LoadFromXMLFile(file, "other"));
  EXPECT_FALSE(u.LoadFromXMLFile(dir.Path("missing.xml"), "cells"));

  // Two tables in one file, read one after the other.
  {
    TTextFile f(dir.Path("two.xml"));
    f.Rewrite();
    t.WriteToOpenXMLFile(f, false, "first");
    u.SetElem(1, 1, "second table");
    u.WriteToOpenXMLFile(f, false, "second");
    f.Close();
  }
  TStringArray w(nullptr);
  // The reader has to pass over the first table to reach the one with the wanted name.
  ASSERT_TRUE(w.LoadFromXMLFile(dir.Path("two.xml"), "SECOND"));
  EXPECT_EQ(w.Elem(1, 1), "second table");
}

TEST(StringArray, XmlTruncatedFilesAreRefused) {
  TTempDir dir;
  TStringArray t(nullptr);
  ASSERT_TRUE(t.Resize(2, 2));
  t.SetElem(1, 1, "ab");
  t.SetElem(2, 2, "c d");
  t.SetRowAttrib(2, 3);
  t.SaveAsXMLFile(dir.Path("whole.xml"), "s");
  const std::string good = dir.Read("whole.xml");
  // 14 is the length of the closing tag, so end is just past its '>'. Each shorter piece, even one
  // lacking only that character, must be refused and leave "keep" in place.
  const size_t end = good.rfind("</stringarray>") + 14;
  for (size_t n = 0; n < end; ++n) {
    TStringArray u(nullptr);
    u.SetElem(1, 1, "keep");
    EXPECT_FALSE(u.LoadFromXMLFile(dir.Make("cut.xml", good.substr(0, n)), "s")) << n;
    EXPECT_EQ(u.Elem(1, 1), "keep");
  }
  TStringArray u(nullptr);
  // The uncut file loads, so the refusals above come from the cutting.
  EXPECT_TRUE(u.LoadFromXMLFile(dir.Path("whole.xml"), "s"));
}

TEST(StringArray, XmlDamagedFilesChangeNothing) {
  TTempDir dir;
  // The tag is left open here because some bodies add an items attribute before closing it.
  const std::string head = "<stringarray sig=\"Qelvantor\" vers=\"1.0\" id=\"x\"";
  // Each body has one fault: dims missing, zero or not a number, a cell outside the dims, an
  // attribute above 255, 10^10 cells, fewer cells than items states, or a missing end.
  const char* bodies[] = {
      ">\r\n<cell col=\"1\" row=\"1\">a</cell>\r\n</stringarray>\r\n",  // no dims
      ">\r\n<dims cols=\"0\" rows=\"2\" />\r\n</stringarray>\r\n",
      ">\r\n<dims cols=\"2\" rows=\"2\" />\r\n<cell col=\"3\" row=\"1\">a</cell>\r\n</stringarray>\r\n",
      ">\r\n<dims cols=\"2\" rows=\"2\" />\r\n<cell col=\"1\" row=\"0\">a</cell>\r\n</stringarray>\r\n",
      ">\r\n<dims cols=\"2\" rows=\"2\" />\r\n<rowattrib row=\"1\" val=\"256\" />\r\n</stringarray>\r\n",
      ">\r\n<dims cols=\"2\" rows=\"x\" />\r\n</stringarray>\r\n",
      ">\r\n<dims cols=\"100000\" rows=\"100000\" />\r\n</stringarray>\r\n",
      " items=\"2\">\r\n<dims cols=\"2\" rows=\"2\" />\r\n<cell col=\"1\" row=\"1\">a</cell>\r\n</stringarray>\r\n",
      " items=\"1\">\r\n<dims cols=\"2\" rows=\"2\" />\r\n<cell col=\"1\" row=\"1\">abc",  // cut short
  };
  for (const char* body : bodies) {
    const std::string file = dir.Make("bad.xml", head + body);
    TStringArray t(nullptr);
    t.SetElem(1, 1, "keep");
    EXPECT_FALSE(t.LoadFromXMLFile(file, "x")) << body;
    EXPECT_EQ(t.NrOfColumns(), 1);
    EXPECT_EQ(t.Elem(1, 1), "keep");
  }
  // Line breaks after the cell and the items attribute may be absent, and &amp; is turned back
  // into a plain character.
  const std::string ok = dir.Make("ok.xml", head + ">\r\n<dims cols=\"2\" rows=\"3\" />\r\n"
                                                   "<cell col=\"2\" row=\"3\">x &amp; y</cell></stringarray>");
  TStringArray t(nullptr);
  ASSERT_TRUE(t.LoadFromXMLFile(ok, "x"));
  EXPECT_EQ(t.Elem(2, 3), "x & y");
}
