/*
 * Runs both forms of ReadHeaderOfASC, one taking a file path and one a stream, and compares return
 * code, comment, counts and flags. FromFile and FromStream feed the same text to either form and
 * pack the results into a Header, so one table can serve both. Further tests cover where the two
 * forms part, where the stream is left, and how words are split in a text file.
 */
#include <gtest/gtest.h>

#include <string>

#include "qel/core/Qel_filesys.h"
#include "qel/platform/Streams.h"
#include "qel/platform/TextFile.h"
#include "qel/platform/tests/TempDir.h"

using namespace qel;

namespace {

struct Header {
  uint8_t code;
  std::string comment;
  int32_t cols, rows;
  bool ra, cn, rn, nv;
};

// Outputs start from marker values, so that what a failing read leaves is seen.
Header FromFile(const TTempDir& tmp, std::string_view text) {
  Header h{0, "old", -1, -1, true, true, true, true};
  h.code = ReadHeaderOfASC(tmp.Make("h.asc", text), h.comment, h.cols, h.rows, h.ra, h.cn, h.rn, h.nv);
  return h;
}

Header FromStream(std::string_view text) {
  Header h{0, "old", -1, -1, true, true, true, true};
  TStringStream s(text);
  h.code = ReadHeaderOfASC(s, h.comment, h.cols, h.rows, h.ra, h.cn, h.rn, h.nv);
  return h;
}

}  // namespace

TEST(AscHeader, CodesAndFlagsOfBothForms) {
  struct Case {
    const char* text;
    uint8_t code;
    int32_t cols, rows;
    bool ra, cn, rn, nv;
  };
  // Code 0 is success, 255 a failing column count, 254 a failing row count and 253 a failing flag.
  // A rejected count is still stored, as -2 shows, while rows keeps its marker -1 if the columns
  // already failed. The fourth flag may be absent or an unknown word such as "yes" and then reads
  // as false. After MAYBE the later flags are false, not their marker true.
  const Case cases[] = {
      {"c\r\n1\t;nr. of columns\r\n3\t;nr. of rows\r\nFALSE FALSE FALSE FALSE\t;x\r\n1\r\n", 0, 1, 3, false, false,
       false, false},
      {"c\r\n2\r\n5\r\ntrue false true yes\r\n", 0, 2, 5, true, false, true, false},
      {"c\r\n1\r\n1\r\nFALSE TRUE FALSE\t;row attributes, column names, row names\r\n", 0, 1, 1, false, true, false,
       false},
      {"c\r\n1\r\n1\r\n  TRUE   TRUE TRUE TRUE\r\n", 0, 1, 1, true, true, true, true},
      // A failing flag keeps the flags read before it.
      {"c\r\n1\r\n4\r\nTRUE MAYBE FALSE FALSE\r\n", 253, 1, 4, true, false, false, false},
      // Failing counts leave the flags alone.
      {"c\r\n0\r\n4\r\nFALSE FALSE FALSE FALSE\r\n", 255, 0, -1, true, true, true, true},
      {"c\r\n1\r\n-2\r\nFALSE FALSE FALSE FALSE\r\n", 254, 1, -2, true, true, true, true},
      {"c\r\n", 255, 0, -1, true, true, true, true},
  };
  TTempDir tmp;
  for (const Case& c : cases) {
    for (const Header& h : {FromFile(tmp, c.text), FromStream(c.text)}) {
      SCOPED_TRACE(c.text);
      EXPECT_EQ(h.code, c.code);
      EXPECT_EQ(h.comment, "c");
      EXPECT_EQ(h.cols, c.cols);
      EXPECT_EQ(h.rows, c.rows);
      EXPECT_EQ(h.ra, c.ra);
      EXPECT_EQ(h.cn, c.cn);
      EXPECT_EQ(h.rn, c.rn);
      EXPECT_EQ(h.nv, c.nv);
    }
  }
}

TEST(AscHeader, FormsDifferInTabsAndNonNumbers) {
  TTempDir tmp;
  // Tabs separate the flag words in files only.
  const char* tabbed = "c\r\n1\r\n1\r\nTRUE\tTRUE\tTRUE\r\n";
  EXPECT_EQ(FromFile(tmp, tabbed).code, 0);
  // With no space between them the three words do not pass as flags here, although a tab before a
  // ';' note is accepted by both forms.
  EXPECT_EQ(FromStream(tabbed).code, 253);
  // The file reads the count as a whole word; the stream scanner takes the digits.
  EXPECT_EQ(FromFile(tmp, "c\r\n1\r\nx\r\nFALSE FALSE FALSE\r\n").code, 254);
  EXPECT_EQ(FromStream("c\r\n1\r\n7x\r\nFALSE FALSE FALSE\r\n").code, 0);
  EXPECT_EQ(FromFile(tmp, "c\r\n1\r\n7x\r\nFALSE FALSE FALSE\r\n").code, 254);
}

TEST(AscHeader, StreamStopsAtTheFirstDataLine) {
  for (const char* text : {"c\r\n1\t;a\r\n2\t;b\r\nFALSE FALSE FALSE FALSE\r\n42\r\n", "c\n1\n2\nFALSE FALSE FALSE FALSE\n42\n"}) {
    Header h{};
    TStringStream s(text);
    EXPECT_EQ(ReadHeaderOfASC(s, h.comment, h.cols, h.rows, h.ra, h.cn, h.rn, h.nv), 0) << text;
    EXPECT_EQ(h.rows, 2);
    // Reading "42" next shows that the whole line end after the flags was consumed, for CRLF as
    // well as for a bare LF.
    EXPECT_EQ(s.ReadString(2), "42") << text;
  }
}

TEST(AscHeader, MissingFileRaises) {
  TTempDir tmp;
  Header h{};
  // A file that can't be opened gives an exception instead of a code, so callers have two kinds of
  // failure to handle.
  EXPECT_THROW(ReadHeaderOfASC(tmp.Path("none.asc"), h.comment, h.cols, h.rows, h.ra, h.cn, h.rn, h.nv), EInOutError);
}

TEST(TextFileWords, ReadNextWord) {
  TTempDir tmp;
  // The literal is split after \x01 because the hex escape would otherwise take the following d as
  // another digit. Character 1 separates words just as blanks, tabs and line ends do.
  TTextFile f(tmp.Make("w.txt", "  ab\t\r\n c\x01" "d  ef"));
  f.Reset();
  EXPECT_EQ(ReadNextWordInTextFile(f), "ab");
  EXPECT_EQ(ReadNextWordInTextFile(f), "c");
  EXPECT_EQ(ReadNextWordInTextFile(f), "d");
  EXPECT_EQ(ReadNextWordInTextFile(f), "ef");  // the last word keeps its last character
  // An empty result marks the end of the file.
  EXPECT_EQ(ReadNextWordInTextFile(f), "");
}
