/*
 * Checks text-file and file-name helpers by what they leave on disk or return. The file tests
 * write exact bytes into a temporary directory, run one helper, and compare its result or the raw
 * bytes of the output. Each of them makes its own directory, but steps inside a test often build
 * on files and read positions left by earlier steps. The extension tests work on strings alone,
 * while the association test changes global settings and holds guards on them.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "qel/core/Qel_filesys.h"
#include "qel/platform/StringList.h"
#include "qel/platform/TextFile.h"
#include "qel/platform/tests/Guards.h"
#include "qel/platform/tests/TempDir.h"

using namespace qel;

namespace {

// Binary mode keeps CR and LF as stored, so line-ending checks see the real bytes. A file that
// can't be opened yields an empty string, the same as an empty file.
std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

// ---- byte-level helpers ----------------------------------------------------------------------

TEST(TextFiles, CheckTextFileType) {
  // Cases with embedded zero bytes pass an explicit length, since a plain literal would end at its
  // first zero. FF FE 00 00 and FF FE 41 00 share their first two bytes, so the type depends on
  // all four. Literals such as "\xBF" "A" are split because the hex escape would otherwise swallow
  // the A.
  const std::pair<std::string, TTextfileType> cases[] = {
      {"\x7B", tftUnknown},
      {"\xEF\xBB\xBF" "A", tftUTF8},
      {"\xEF\xBB\xBF", tftUTF8},
      {std::string("\xFF\xFE\0\0", 4), tftUnicode4_le},
      {"\xFF\xFE", tftUnicode4_le},  // the missing bytes count as 0
      {std::string("\xFF\xFE" "A\0", 4), tftUnicode_le},
      {std::string("\0\0\xFE\xFF", 4), tftUnicode4_be},
      {std::string("\xFE\xFF\0A", 4), tftUnicode_be},
      {"{\\rtf1\\ansi", tftRTF},
      {"{\\r", tftRTF},
      {"{\\", tftUnknown},
      {"", tftUnknown},
  };
  TTempDir tmp;
  for (const auto& [bytes, type] : cases) EXPECT_EQ(CheckTextFileType(tmp.Make("t", bytes)), type);
  EXPECT_THROW(CheckTextFileType(tmp.Path("missing")), EInOutError);
}

TEST(TextFiles, EnsureCRLF) {
  std::string big(70000, 'a');
  big[65535] = '\r';  // at the end of the first read block
  // The CR is byte 65535 and the character that decides about it is byte 65536, so the decision
  // has to carry over into the next block. The expected output is one byte longer, 70001.
  std::string bigOut = big;
  bigOut.insert(65536, "\n");
  const std::pair<std::string, std::string> cases[] = {
      {"a\rb", "a\r\nb"},
      {"a\r\r\nb", "a\r\n\r\nb"},  // the character after an inserted LF is examined too
      {"a\r\rx", "a\r\n\r\nx"},
      {"a\nb\r\n", "a\nb\r\n"},  // lone LFs stay
      {"a\r", "a\r\n"},          // the end of the file counts as LF
      {"\r\n\r\n", "\r\n\r\n"},
      {"", ""},
      {big, bigOut},
  };
  TTempDir tmp;
  for (const auto& [in, out] : cases) {
    // The source is written anew for each case because the second conversion below overwrites it.
    const std::string src = tmp.Make("in.txt", in);
    EnsureCRLFInFile(src, tmp.Path("out.txt"));
    // Comparing inside EXPECT_TRUE keeps a failure message to the first ten input characters
    // instead of printing two 70000-byte strings.
    EXPECT_TRUE(ReadAll(tmp.Path("out.txt")) == out) << in.substr(0, 10);
    // Over itself, by another spelling: converted, nothing lost.
    EnsureCRLFInFile(src, tmp.Dir() + "/./in.txt");
    EXPECT_TRUE(ReadAll(src) == out) << in.substr(0, 10);
  }
  EXPECT_THROW(EnsureCRLFInFile(tmp.Path("missing"), tmp.Path("o")), EInOutError);
  // in.txt still exists from the loop, so the missing output directory is what makes this call
  // throw.
  EXPECT_THROW(EnsureCRLFInFile(tmp.Path("in.txt"), tmp.Path("nodir/o")), EInOutError);
}

// ---- text-file helpers ----------------------------------------------------------------------

TEST(TextFiles, AppendLastLinesAndCount) {
  TTempDir tmp;
  const std::string f = tmp.Path("log.txt");
  // log.txt does not exist yet: the first append creates it, and the list append continues after
  // the CRLF that the first one wrote.
  AppendToTextFile(f, "l1");
  TStringList more;
  for (int i = 2; i <= 5; ++i) more.Add("l" + std::to_string(i));
  AppendToTextFile(f, more);
  EXPECT_EQ(ReadAll(f), "l1\r\nl2\r\nl3\r\nl4\r\nl5\r\n");
  EXPECT_THROW(AppendToTextFile(tmp.Path("nodir/x"), "a"), EInOutError);

  int32_t n = -1;
  EXPECT_EQ(ReadLastNLinesOfTextFile(f, 2, n), (TStrArray{"l4", "l5"}));
  EXPECT_EQ(n, 5);
  EXPECT_EQ(ReadLastNLinesOfTextFile(f, 5, n), (TStrArray{"l1", "l2", "l3", "l4", "l5"}));
  // Asking for no lines still counts the whole file, so n stays 5.
  EXPECT_EQ(ReadLastNLinesOfTextFile(f, 0, n), TStrArray{});
  EXPECT_EQ(n, 5);
  const std::string two = tmp.Make("two.txt", "a\r\nb");
  // The result has as many entries as were asked for. With two lines and a request for three, one
  // empty string is put in front, while n reports the real count of 2. The unterminated "b" counts
  // as a line.
  EXPECT_EQ(ReadLastNLinesOfTextFile(two, 3, n), (TStrArray{"", "a", "b"}));
  EXPECT_EQ(n, 2);
  // The open file is rewound afterwards.
  TTextFile tf(f);
  tf.Reset();
  // Moves the position to l2, so that reading l1 after the call can only come from a rewind.
  tf.ReadLn();
  EXPECT_EQ(ReadLastNLinesOfTextFile(tf, 1, n), TStrArray{"l5"});
  EXPECT_EQ(tf.ReadLn(), "l1");
  EXPECT_EQ(CountLinesInTextFile(tf, nullptr), 5);
  EXPECT_EQ(tf.ReadLn(), "l1");

  std::string many;
  for (int i = 0; i < 2500; ++i) many += "x\r\n";
  std::vector<double> calls;
  EXPECT_EQ(CountLinesInTextFile(tmp.Make("many.txt", many),
                                 [&](TObject* s, double c, double p) {
                                   EXPECT_EQ(s, nullptr);
                                   EXPECT_EQ(p, 0);
                                   calls.push_back(c);
                                 }),
            2500);
  // The callback runs after each full thousand lines and not again at the end, so 2500 lines give
  // two calls.
  EXPECT_EQ(calls, (std::vector<double>{1000, 2000}));
  EXPECT_EQ(CountLinesInTextFile(tmp.Make("e.txt", ""), nullptr), 0);
  EXPECT_EQ(CountLinesInTextFile(tmp.Make("one.txt", "a"), nullptr), 1);
  EXPECT_THROW(CountLinesInTextFile(tmp.Path("missing"), nullptr), EInOutError);
}

TEST(TextFiles, SearchingText) {
  TTempDir tmp;
  // Positions are 1-based and skip line breaks: abc takes 1 to 3 and defgh 4 to 8, so "fg" is at 6
  // and "x" at 9. maxChars limits where a match may start, not where it ends: "fg" is found with 6
  // although its g is character 7, and missed with 5.
  const std::string f = tmp.Make("s.txt", "abc\r\ndefgh\r\nxyz\r\nW\xC3\xB6rld \xC3\x84" "B\r\n");
  struct Case {
    const char* sub;
    bool ignoreCase;
    int32_t maxChars;
    int32_t result;
  };
  const Case cases[] = {
      {"fg", false, 100, 6}, {"fg", false, 6, 6}, {"fg", false, 5, 0}, {"FG", true, 100, 6},
      {"FG", false, 100, 0}, {"b", false, 100, 2}, {"x", false, 3, 0},  {"x", false, 9, 9},
      {"", false, 100, 0},   {"none", true, 1000, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DetectStringInFile(f, c.sub, c.ignoreCase, c.maxChars), c.result) << c.sub << " " << c.maxChars;

  std::string line = "old";
  // Here the result is a 1-based byte column within the matching line. The two-byte letter in the
  // first word pushes the match from character 7 to byte 8.
  EXPECT_EQ(FindFirstMatchInTextFile(f, "\xC3\xA4" "b", true, line), 8);  // Latin-1 letters folded
  EXPECT_EQ(line, "W\xC3\xB6rld \xC3\x84" "B");
  // A miss returns 0 and also clears line, so text from an earlier match does not survive.
  EXPECT_EQ(FindFirstMatchInTextFile(f, "\xC3\xA4" "b", false, line), 0);
  EXPECT_EQ(line, "");
  EXPECT_EQ(FindFirstMatchInTextFile(f, "GH", true, line), 4);
  EXPECT_EQ(line, "defgh");
  EXPECT_THROW(DetectStringInFile(tmp.Path("missing"), "a", false, 10), EInOutError);
}

TEST(TextFiles, ExtensionHelpers) {
  // Each row is inserted text, path, expected result. The text goes before the first dot of the
  // file name, not the last, and dots in directory names are ignored for both slash styles.
  const std::array<std::array<const char*, 3>, 5> insert{{{"_x", "data.old.txt", "data_x.old.txt"},
                                                          {"_x", "C:\\my.dir\\data", "C:\\my.dir\\data_x"},
                                                          {"_x", "/a.b/c.txt", "/a.b/c_x.txt"},
                                                          {"_x", "", "_x"},
                                                          {"", "a.b", "a.b"}}};
  for (const auto& c : insert) EXPECT_EQ(InsertBeforeFileExt(c[0], c[1]), c[2]) << c[1];
  // An extension already present wins over the default, and a missing leading dot is supplied.
  const std::array<std::array<const char*, 3>, 6> ext{{{"data", ".csv", "data.csv"},
                                                       {"data", "csv", "data.csv"},
                                                       {"data.txt", "csv", "data.txt"},
                                                       {"data", "", "data"},
                                                       {"dir.x/data", "csv", "dir.x/data.csv"},
                                                       {"dir.x\\data", ".csv", "dir.x\\data.csv"}}};
  for (const auto& c : ext) EXPECT_EQ(EnsureDefaultFileExt(c[0], c[1]), c[2]) << c[0];
}

TEST(TextFiles, ProgramAssociations) {
  // The association list is global and is cleared next, so the guard comes first.
  TRestore keep(FileTypeAssociations);
  FileTypeAssociations.Clear();
  for (const char* e : {".pdf\\shell\\open\\command=viewer \"%1\"", ".txt=txtfile",
                        "TxtFile\\shell\\open\\command=editor \"%1\"", ".dat=datfile", ".emp="})
    FileTypeAssociations.Add(e);
  // TXT takes two steps, .txt to txtfile and then to that class's open command, ignoring case
  // throughout. datfile has no command entry, so the class name itself comes back.
  const std::pair<const char*, const char*> cases[] = {
      {"pdf", "viewer \"%1\""}, {"TXT", "editor \"%1\""}, {"dat", "datfile"}, {"emp", ""}, {"none", ""}};
  for (auto [ext, prog] : cases) EXPECT_EQ(GetProgAssoc(ext), prog) << ext;
  TRestore keepServices(FileSysServices);
  // The stub fills v even when it returns false. Getting "k:.x" therefore shows that only the
  // value of a successful lookup is used.
  FileSysServices.ClassRootValue = [](std::string_view key, std::string& v) {
    v = "k:" + std::string(key);
    return key == ".x";
  };
  EXPECT_EQ(GetProgAssoc("x"), "k:.x");
  FileSysServices.ClassRootValue = nullptr;
  // The list still holds the .pdf entry, but without a lookup function it is not consulted and the
  // result is empty.
  EXPECT_EQ(GetProgAssoc("pdf"), "");
}
