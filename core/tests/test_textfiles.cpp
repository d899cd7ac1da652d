/*
 * Checks the ASC header readers and the text-file helpers on small inputs, most of them written to
 * files in a temporary folder. Most tests are tables: a row pairs input with the expected result,
 * and a loop makes the input, calls the function and compares. The header table runs through a
 * file reader and a stream reader, with a code for each where they differ. Line endings, final
 * lines without one and block borders are spelled out byte by byte, so editing an input usually
 * shifts the expected positions and counts too.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/Qel_filesys.h"
#include "platform/StringList.h"
#include "platform/Streams.h"
#include "platform/TextFile.h"
#include "platform/tests/Guards.h"
#include "platform/tests/TempDir.h"

using namespace qel;

namespace {

// Binary mode keeps CR and LF as they are on disk; a text-mode read on Windows would turn CRLF
// into LF and hide what the line-ending tests look for.
std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The presets differ from the values the cases expect a reader to store, so an output that was
// never assigned can be told from one that was. The flags start as true because a failing reader
// may clear them.
struct Header {
  uint8_t code = 99;
  std::string comment = "?";
  int32_t cols = -7, rows = -7;
  bool f[4] = {true, true, true, true};
};

Header FromFile(const TTempDir& tmp, std::string_view text) {
  Header h;
  h.code = ReadHeaderOfASC(tmp.Make("h.asc", text), h.comment, h.cols, h.rows, h.f[0], h.f[1], h.f[2], h.f[3]);
  return h;
}

// Takes the caller's stream by reference, so the caller can go on reading where the header ended.
Header FromStream(TStream& s) {
  Header h;
  h.code = ReadHeaderOfASC(s, h.comment, h.cols, h.rows, h.f[0], h.f[1], h.f[2], h.f[3]);
  return h;
}

}  // namespace

// ---- ASC header ------------------------------------------------------------------------

TEST(AscHeader, BothReadersOnTheSameFiles) {
  const std::string vectorLine4 = "FALSE FALSE FALSE FALSE\t;row attributes, column names, row names, nominal variables";
  struct Case {
    std::string text;
    // 0 means success. In the table 255 goes with a bad column count, 254 with a bad row count and
    // 253 with a bad flag word.
    uint8_t fileCode, streamCode;
    int32_t cols, rows;  // expected when reached (else the preset -7)
    std::array<bool, 4> flags;
  };
  const std::array<bool, 4> none{false, false, false, false}, preset{true, true, true, true};
  // The fourth flag is lenient: "yes" there reads as false with code 0, while MAYBE as the second
  // word gives 253. Flags may also touch: TRUEFALSE TRUE true fills all four as true, false, true,
  // true.
  const Case cases[] = {
      // As the vector writes it.
      {"Exported by Qel TVector component: v.asc\r\n1\t;nr. of columns\r\n12\t;nr. of rows\r\n" + vectorLine4 +
           "\r\n1.5\r\n",
       0, 0, 1, 12, none},
      // As the curve fit writes it: three words, the fourth flag false.
      {"fit\r\n2\t;nr. of columns\r\n3\t;nr. of rows\r\nFALSE TRUE FALSE\t;row attributes, column names, row names\r\n",
       0, 0, 2, 3, {false, true, false, false}},
      {"c\r\n0\r\n5\r\nTRUE TRUE TRUE TRUE\r\n", 255, 255, 0, -7, preset},
      {"c\r\n3\r\nx\r\nTRUE TRUE TRUE TRUE\r\n", 254, 254, 3, -7, preset},
      {"c\r\n3\r\n4\r\nTRUE MAYBE FALSE FALSE\r\n", 253, 253, 3, 4, {true, false, false, false}},
      {"c\r\n3\r\n4\r\n  true false true yes \r\n", 0, 0, 3, 4, {true, false, true, false}},
      {"c\r\n3\r\n4\r\nTRUEFALSE TRUE true\r\n", 0, 0, 3, 4, {true, false, true, true}},
      // Tabs separate flags in the file reader only.
      {"c\r\n3\r\n4\r\nTRUE\tTRUE\tFALSE\tTRUE\r\n", 0, 253, 3, 4, {true, true, false, true}},
      // Lines ended by LF alone read alike.
      {"c\n3\n4\nTRUE FALSE FALSE TRUE\n", 0, 0, 3, 4, {true, false, false, true}},
      // A number followed directly by text: the stream scanner takes it.
      {"c\r\n3abc\r\n4\r\nFALSE FALSE FALSE FALSE\r\n", 255, 0, 3, 4, none},
      // A line feed inside the comment ends the comment line.
      {"com\nment\r\n2\r\n3\r\nTRUE TRUE TRUE TRUE\r\n", 255, 255, -7, -7, preset},
      {"", 255, 255, 0, -7, preset},
      {"-2147483648\r\n-1\r\n", 255, 255, -1, -7, preset},
  };
  TTempDir tmp;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    for (int reader = 0; reader < 2; ++reader) {
      SCOPED_TRACE(reader ? "stream" : "file");
      // Each pass needs a new stream, since reading the header moves the position.
      TStringStream s(c.text);
      const Header h = reader ? FromStream(s) : FromFile(tmp, c.text);
      const uint8_t code = reader ? c.streamCode : c.fileCode;
      // An unexpected code ends the whole test, because the checks below are chosen by that code.
      ASSERT_EQ(h.code, code);
      if (code == 0) {
        EXPECT_EQ(h.cols, c.cols);
        EXPECT_EQ(h.rows, c.rows);
      }
      if (code == 0) {
        for (int k = 0; k < 4; ++k) EXPECT_EQ(h.f[k], c.flags[static_cast<size_t>(k)]) << k;
      }
      // For TRUE MAYBE FALSE FALSE this means true, then three times false. The loop starts at the
      // second flag, so a 253 case whose second flag is read as true would not fit here.
      if (code == 253) {
        // The flags read before the bad word keep their values, the rest are cleared.
        EXPECT_EQ(h.f[0], c.flags[0]);
        for (int k = 1; k < 4; ++k) EXPECT_FALSE(h.f[k]) << k;
      }
      if (code == 255 || code == 254) {
        for (int k = 0; k < 4; ++k) EXPECT_TRUE(h.f[k]) << k;  // untouched
        // The column count comes before the row count, so a failure there leaves the rows at their
        // preset.
        if (code == 255) {
          EXPECT_EQ(h.rows, -7);
        }
      }
    }
  }
  // Comment and cells of the first case; the stream is left at the first data line.
  TStringStream s(cases[0].text);
  EXPECT_EQ(FromStream(s).comment, "Exported by Qel TVector component: v.asc");
  // Must follow the header read on the same stream. The five bytes are "1.5" with its CR and LF,
  // which shows that the reader took nothing beyond line four.
  EXPECT_EQ(s.ReadString(5), "1.5\r\n");
  EXPECT_EQ(FromFile(tmp, cases[0].text).comment, "Exported by Qel TVector component: v.asc");
  Header h;
  EXPECT_THROW(ReadHeaderOfASC(tmp.Path("missing.asc"), h.comment, h.cols, h.rows, h.f[0], h.f[1], h.f[2], h.f[3]),
               EInOutError);
}

// ---- byte-level helpers ----------------------------------------------------------------------

TEST(TextFiles, CheckTextFileType) {
  // Inputs with zero bytes need an explicit length, or the string would end at the first zero. The
  // literals are split before "A" because it would otherwise count as another hex digit of the
  // escape. FF FE begins two encodings, and the next two bytes decide between them.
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
  std::string bigOut = big;
  // The CR is the last byte of the first 65536, so its missing LF is noticed only with the next
  // block and belongs at index 65536.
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
    const std::string src = tmp.Make("in.txt", in);
    // The source has to survive this call unchanged, since the next one converts it in place.
    EnsureCRLFInFile(src, tmp.Path("out.txt"));
    // Comparing inside EXPECT_TRUE keeps a failure from printing the 70000-character case; the
    // first ten characters identify the row.
    EXPECT_TRUE(ReadAll(tmp.Path("out.txt")) == out) << in.substr(0, 10);
    // Over itself, by another spelling: converted, nothing lost.
    EnsureCRLFInFile(src, tmp.Dir() + "/./in.txt");
    EXPECT_TRUE(ReadAll(src) == out) << in.substr(0, 10);
  }
  EXPECT_THROW(EnsureCRLFInFile(tmp.Path("missing"), tmp.Path("o")), EInOutError);
  EXPECT_THROW(EnsureCRLFInFile(tmp.Path("in.txt"), tmp.Path("nodir/o")), EInOutError);
}

// ---- text-file helpers ----------------------------------------------------------------------

TEST(TextFiles, NextWord) {
  TTempDir tmp;
  // The closing empty word stands for the end of the file. Control characters such as \x01
  // separate words like blanks do, while punctuation and bytes above 0x7F belong to the word.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"  ab", {"ab", ""}},
      {"one two\r\n\tthree\x01x", {"one", "two", "three", "x", ""}},
      {"", {""}},
      {" \r\n ", {""}},
      {"caf\xC3\xA9!", {"caf\xC3\xA9!", ""}},
  };
  for (const auto& [text, words] : cases) {
    TTextFile f(tmp.Make("w.txt", text));
    f.Reset();
    for (const std::string& w : words) EXPECT_EQ(ReadNextWordInTextFile(f), w) << text;
  }
}

TEST(TextFiles, AppendLastLinesAndCount) {
  TTempDir tmp;
  const std::string f = tmp.Path("log.txt");
  AppendToTextFile(f, "l1");
  TStringList more;
  for (int i = 2; i <= 5; ++i) more.Add("l" + std::to_string(i));
  AppendToTextFile(f, more);
  EXPECT_EQ(ReadAll(f), "l1\r\nl2\r\nl3\r\nl4\r\nl5\r\n");
  EXPECT_THROW(AppendToTextFile(tmp.Path("nodir/x"), "a"), EInOutError);

  int32_t n = -1;
  EXPECT_EQ(ReadLastNLinesOfTextFile(f, 2, n), (TStrArray{"l4", "l5"}));
  // The count is that of the whole file, not of the two lines returned.
  EXPECT_EQ(n, 5);
  EXPECT_EQ(ReadLastNLinesOfTextFile(f, 5, n), (TStrArray{"l1", "l2", "l3", "l4", "l5"}));
  EXPECT_EQ(ReadLastNLinesOfTextFile(f, 0, n), TStrArray{});
  EXPECT_EQ(n, 5);
  const std::string two = tmp.Make("two.txt", "a\r\nb");
  // A file with too few lines is filled up with empty strings at the front, so the last line stays
  // in the last element.
  EXPECT_EQ(ReadLastNLinesOfTextFile(two, 3, n), (TStrArray{"", "a", "b"}));
  EXPECT_EQ(n, 2);
  // The open file is rewound afterwards.
  TTextFile tf(f);
  tf.Reset();
  // Moves past l1 first; without a rewind the next ReadLn would not return l1 again.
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
  // Progress comes after every 1000 lines, and the remaining 500 bring no final call.
  EXPECT_EQ(calls, (std::vector<double>{1000, 2000}));
  EXPECT_EQ(CountLinesInTextFile(tmp.Make("e.txt", ""), nullptr), 0);
  EXPECT_EQ(CountLinesInTextFile(tmp.Make("one.txt", "a"), nullptr), 1);
  EXPECT_THROW(CountLinesInTextFile(tmp.Path("missing"), nullptr), EInOutError);
}

TEST(TextFiles, SearchingText) {
  TTempDir tmp;
  const std::string f = tmp.Make("s.txt", "abc\r\ndefgh\r\nxyz\r\nW\xC3\xB6rld \xC3\x84" "B\r\n");
  struct Case {
    const char* sub;
    bool ignoreCase;
    int32_t maxChars;
    int32_t result;
  };
  // Positions start at 1 and skip line endings: abc is 1 to 3, defgh 4 to 8, so "fg" is at 6 and
  // "x" at 9. The limit applies to the first character of the match: 6 still finds "fg", 5 does
  // not.
  const Case cases[] = {
      {"fg", false, 100, 6}, {"fg", false, 6, 6}, {"fg", false, 5, 0}, {"FG", true, 100, 6},
      {"FG", false, 100, 0}, {"b", false, 100, 2}, {"x", false, 3, 0},  {"x", false, 9, 9},
      {"", false, 100, 0},   {"none", true, 1000, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DetectStringInFile(f, c.sub, c.ignoreCase, c.maxChars), c.result) << c.sub << " " << c.maxChars;

  std::string line = "old";
  // The position counts UTF-8 bytes within the line: the two-byte letter in the first word puts
  // the match at 8 instead of 7.
  EXPECT_EQ(FindFirstMatchInTextFile(f, "\xC3\xA4" "b", true, line), 8);  // Latin-1 letters folded
  EXPECT_EQ(line, "W\xC3\xB6rld \xC3\x84" "B");
  EXPECT_EQ(FindFirstMatchInTextFile(f, "\xC3\xA4" "b", false, line), 0);
  // A failed search empties the line, which still held the previous match.
  EXPECT_EQ(line, "");
  EXPECT_EQ(FindFirstMatchInTextFile(f, "GH", true, line), 4);
  EXPECT_EQ(line, "defgh");
  EXPECT_THROW(DetectStringInFile(tmp.Path("missing"), "a", false, 10), EInOutError);
}

TEST(TextFiles, ExtensionHelpers) {
  // The text goes before the first dot of the file name, not the last; dots in folder names do not
  // count, with either kind of slash.
  const std::array<std::array<const char*, 3>, 5> insert{{{"_x", "data.old.txt", "data_x.old.txt"},
                                                          {"_x", "C:\\my.dir\\data", "C:\\my.dir\\data_x"},
                                                          {"_x", "/a.b/c.txt", "/a.b/c_x.txt"},
                                                          {"_x", "", "_x"},
                                                          {"", "a.b", "a.b"}}};
  for (const auto& c : insert) EXPECT_EQ(InsertBeforeFileExt(c[0], c[1]), c[2]) << c[1];
  // An extension is added only when the name has none, and its dot is supplied if absent.
  const std::array<std::array<const char*, 3>, 6> ext{{{"data", ".csv", "data.csv"},
                                                       {"data", "csv", "data.csv"},
                                                       {"data.txt", "csv", "data.txt"},
                                                       {"data", "", "data"},
                                                       {"dir.x/data", "csv", "dir.x/data.csv"},
                                                       {"dir.x\\data", ".csv", "dir.x\\data.csv"}}};
  for (const auto& c : ext) EXPECT_EQ(EnsureDefaultFileExt(c[0], c[1]), c[2]) << c[0];
}

TEST(TextFiles, ProgramAssociations) {
  // The list is global, so the guard has to be set up before Clear empties it.
  TRestore keep(FileTypeAssociations);
  FileTypeAssociations.Clear();
  for (const char* e : {".pdf\\shell\\open\\command=viewer \"%1\"", ".txt=txtfile",
                        "TxtFile\\shell\\open\\command=editor \"%1\"", ".dat=datfile", ".emp="})
    FileTypeAssociations.Add(e);
  // "TXT" goes through two entries, .txt to txtfile and then that class's command, ignoring case.
  // "dat" names a class without a command, so the class name itself comes back.
  const std::pair<const char*, const char*> cases[] = {
      {"pdf", "viewer \"%1\""}, {"TXT", "editor \"%1\""}, {"dat", "datfile"}, {"emp", ""}, {"none", ""}};
  for (auto [ext, prog] : cases) EXPECT_EQ(GetProgAssoc(ext), prog) << ext;
  TRestore keepServices(FileSysServices);
  // Writes a value even when it reports the key as not found, so a result taken from a failed
  // lookup would show up in the comparison.
  FileSysServices.ClassRootValue = [](std::string_view key, std::string& v) {
    v = "k:" + std::string(key);
    return key == ".x";
  };
  EXPECT_EQ(GetProgAssoc("x"), "k:.x");
  FileSysServices.ClassRootValue = nullptr;
  // The .pdf entry is still in the list, yet without the callback the answer is empty.
  EXPECT_EQ(GetProgAssoc("pdf"), "");
}
