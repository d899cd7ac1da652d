/*
 * Tests path text, file times, copies, tree walks, mask searches, and folder, drive and system
 * queries, mostly on a real Linux file system. The disk tests build a scratch folder, call the
 * library and then look at the disk with ReadAll, Exists or std::filesystem, so that the check
 * does not rest on the code being tested. MakeTree adds links that lead out of the tree and back
 * into it, to show whether a walk follows them. FileSysServices is a global set of replaceable
 * functions, so a test that swaps one holds a guard.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "qel/core/Qel_filesys.h"
#include "qel/platform/StringList.h"
#include "qel/platform/System.h"
#include "qel/platform/tests/Guards.h"
#include "qel/platform/tests/TempDir.h"

using namespace qel;
namespace fs = std::filesystem;

namespace {

// An unreadable file gives empty text just like an empty one, so absence has to be checked with
// Exists.
std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// lstat looks at the name itself, so a dangling link counts as existing.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Byte 7, for example, is (917 + 1) & 255 = 150. Without the i / 7 term the bytes would repeat
// every 256 places and all full 8192-byte blocks would be equal. With it they repeat every 896,
// which does not divide 8192, so a swapped or doubled block shows up.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return s;
}

std::vector<std::string> Items(const TStringList& l) { return l.Items(); }

}  // namespace

// ---- pure path text ------------------------------------------------------------------

TEST(FileNames, ParentDirStripPathStripExtension) {
  struct Case {
    const char* in;
    const char* parent;
    const char* strip;
    const char* noext;
  };
  const Case cases[] = {
      {"C:\\a\\b\\", "C:\\a\\", "", "C:\\a\\b\\"},
      {"C:\\a\\b", "C:\\a\\", "b", "C:\\a\\b"},
      {"abc", "", "abc", "abc"},
      {"C:\\", "", "", "C:\\"},
      {"C:\\x.dir\\file.tar.gz", "C:\\x.dir\\", "file.tar.gz", "C:\\x.dir\\file.tar"},
      {"/usr/lib/", "/usr/", "", "/usr/lib/"},
      {"d:name.txt", "", "name.txt", "d:name"},
      {"a/b\\c.txt", "a/b\\", "c.txt", "a/b\\c"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ParentDir(c.in), c.parent);
    EXPECT_EQ(StripPath(c.in), c.strip);
    EXPECT_EQ(StripExtension(c.in), c.noext);
  }
}

TEST(FileNames, DrivesRootsAndEightDotThree) {
  // Drives count from 0 for A, whatever the case of the letter. Without a colon the result is -1;
  // a colon after a digit gives 0.
  const std::pair<const char*, int32_t> drives[] = {{"d:\\x", 3}, {"\\x", -1}, {"A:", 0}, {"z:", 25},
                                                    {"1:\\", 0},  {"c", -1},   {"", -1}};
  for (auto [p, d] : drives) EXPECT_EQ(ExtractDrive(p), d) << p;
  // Outer blanks are ignored, but the backslash is required, and a lone slash is no root here.
  const std::pair<const char*, bool> roots[] = {{"c:\\", true}, {" C:\\ ", true}, {"c:", false},
                                                {"c:\\a", false}, {"/", false},   {"", false}};
  for (auto [p, r] : roots) EXPECT_EQ(IsRootDir(p), r) << p;
  const std::pair<const char*, bool> dos[] = {{"C:\\DOCS\\README.TXT", true},
                                              {"C:\\ABCDEFGHIJ\\README.TXT", false},  // 10-character folder
                                              {"C:\\ABCDEFGH\\README.TXT", true},
                                              {"C:\\ABCDEFGHI\\README.TXT", false},  // part "ABCDEFGHI\" is 10
                                              {"C:\\DOCS\\LONGFILENAME.TXT", false},
                                              {"C:\\MY DOCS\\A.TXT", false},  // blank not in the set
                                              {"C:/DOCS/A.TXT", false},       // '/' not in the set
                                              {"", true}};
  for (auto [p, r] : dos) EXPECT_EQ(IsDOS83Path(p), r) << p;
  EXPECT_TRUE(IsFN83CompliantPath("C:\\A~1\\{X}.$$$"));
  EXPECT_FALSE(IsFN83CompliantPath("C:\\\xC3\xA4.txt"));
}

TEST(FileNames, InvalidCharacters) {
  // Replacement is one for one, so the length stays. The names "." and ".." are replaced whole,
  // while "..." is an ordinary name. The explicit length 3 keeps the zero byte, at which a plain
  // literal would end.
  const std::pair<std::string, std::string> cases[] = {
      {"a:b", "a_b"}, {"..", "__"}, {".", "_"}, {"a*b?c<d>e|f\\g/h", "a_b_c_d_e_f_g_h"},
      {"ok.txt", "ok.txt"}, {std::string("a\0b", 3), "a_b"}, {"...", "..."}};
  for (const auto& [in, out] : cases) EXPECT_EQ(ReplaceInvalidFileNameChars(in, '_'), out) << in;
  const std::pair<std::string, bool> valid[] = {{"ok.txt", true}, {".", false},      {"..", false},
                                                {"...", true},    {"a:b", false},    {"a|b", false},
                                                {"", true},       {std::string("a\0", 2), false}};
  for (const auto& [in, v] : valid) EXPECT_EQ(IsValidFileName(in), v) << in;
}

TEST(FileNames, AbridgeFilePath) {
  struct Case {
    const char* in;
    int32_t max;
    const char* out;
  };
  // Folders turn into ".." from the left until the text is shorter than the limit. In the first
  // case one replacement gives C:\..\Folder\Sub\file.txt with 25 characters, not yet below 25, and
  // the second gives 21. The part before the first separator and the file name are kept, so with a
  // limit of 1 the result is longer than asked, and a/b does not change.
  const Case cases[] = {
      {"C:\\Program Files\\Folder\\Sub\\file.txt", 25, "C:\\..\\..\\Sub\\file.txt"},
      {"C:\\Program Files\\Folder\\Sub\\file.txt", 40, "C:\\Program Files\\Folder\\Sub\\file.txt"},
      {"C:\\Program Files\\Folder\\Sub\\file.txt", 1, "C:\\..\\..\\..\\file.txt"},
      {"/home/user/projects/qel/readme.md", 20, "/../../../../readme.md"},
      {"noseparator.txt", 3, "noseparator.txt"},
      {"a/b", 1, "a/b"},
  };
  for (const Case& c : cases) EXPECT_EQ(AbridgeFilePath(c.in, c.max), c.out) << c.in;
}

// ---- file times ------------------------------------------------------------------------

TEST(FileTimes, ConversionMatchesCalendar) {
  // Ticks since 1601 and serial days of the same moments (computed with a calendar library).
  struct Case {
    uint64_t ticks;
    double days;
  };
  // A day has 864000000000 ticks. The first row is 145731 days after 1601, and day 0 of the serial
  // count is 109205 days after it, which leaves 36526.
  const Case cases[] = {{125911584000000000ULL, 36526.0},
                        {94353120000000000ULL, 0.0},
                        {133536879301234560ULL, 45351.57326531778},
                        {0, -109205.0}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(FileTimeToDateTime(c.ticks), c.days);
    // Near day 45351 neighbouring doubles lie about 6 ticks apart, and tick counts of this size
    // are rounded to steps of 16 as a double, so exact equality cannot be asked for.
    EXPECT_NEAR(static_cast<double>(DateTimeToFileTime(c.days)), static_cast<double>(c.ticks), 20.0);
  }
  EXPECT_EQ(DateTimeToFileTime(36526.0), 125911584000000000ULL);
  EXPECT_EQ(DateTimeToFileTime(-200000.0), 0u);  // before 1601
}

TEST(FileTimes, SetAndGetOnDisk) {
  TTempDir tmp;
  const std::string f = tmp.Make("t.dat", "x");
  const TDateTime acc = EncodeDate(2001, 2, 3) + EncodeTime(4, 5, 6, 0);
  const TDateTime mod = EncodeDate(2010, 11, 12) + EncodeTime(13, 14, 15, 500);
  ASSERT_EQ(SetFileDates(f, 0, acc, mod), 0);
  TDateTime c, a, m;
  ASSERT_EQ(GetFileDates(f, c, a, m), 0);
  EXPECT_NEAR(a, acc, 1e-9);
  EXPECT_NEAR(m, mod, 1e-9);
  EXPECT_GT(c, 40000.0);  // birth or status change: now-ish
  // A zero keeps that time.
  ASSERT_EQ(SetFileDates(f, 0, 0, acc), 0);
  ASSERT_EQ(GetFileDates(f, c, a, m), 0);
  EXPECT_NEAR(a, acc, 1e-9);
  EXPECT_NEAR(m, acc, 1e-9);
  // Missing files: -1, outputs zero.
  EXPECT_EQ(SetFileDates(tmp.Path("none"), acc, acc, acc), -1);
  // The variables still hold the times read before, so a sum of zero shows that the failed call
  // cleared them.
  EXPECT_EQ(GetFileDates(tmp.Path("none"), c, a, m), -1);
  EXPECT_EQ(c + a + m, 0.0);
}

TEST(FileTimes, SizesAreSixtyFourBit) {
  TTempDir tmp;
  tmp.Make("a1.bin", "12345");
  tmp.Make("b.bin", "");
  const std::string big = tmp.Path("big.bin");
  {
    int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 5LL << 30), 0);  // sparse: takes no space
    ::close(fd);
  }
  EXPECT_EQ(GetFileSize(big), 5LL << 30);
  EXPECT_EQ(GetFileSize(tmp.Path("A?.BIN")), 5);  // first match by name, case ignored
  // An empty file gives 0, which differs from the -1 for no match or no folder.
  EXPECT_EQ(GetFileSize(tmp.Path("b.bin")), 0);
  EXPECT_EQ(GetFileSize(tmp.Path("*.none")), -1);
  EXPECT_EQ(GetFileSize(tmp.Path("nodir/x")), -1);
}

// ---- copying -----------------------------------------------------------------------------

TEST(FileCopy, FeedbackPerBlockAndContent) {
  TTempDir tmp;
  // The sizes lie around the 8192-byte block: nothing, one byte, one below, exact, one above, a
  // short last block, and a file of several megabytes.
  for (size_t size : {size_t{0}, size_t{1}, size_t{8191}, size_t{8192}, size_t{8193}, size_t{3 * 8192 + 5},
                      size_t{9 * 1024 * 1024 + 77}}) {
    SCOPED_TRACE(size);
    const std::string data = Pattern(size);
    const std::string src = tmp.Make("src.bin", data);
    std::vector<int64_t> seen;
    bool sizesRight = true;
    const int32_t r = FileCopyFeedBk(src, tmp.Path("dst.bin"), false, [&](int64_t b, int64_t s) {
      seen.push_back(b);
      sizesRight = sizesRight && s == static_cast<int64_t>(size);
    });
    ASSERT_EQ(r, 0);
    EXPECT_TRUE(sizesRight);
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of data.
    EXPECT_TRUE(ReadAll(tmp.Path("dst.bin")) == data);
    // (0, size), the bytes before each block down to the short last one, (size, size).
    std::vector<int64_t> want{0};
    // For 8193 bytes this expects 0, 0, 8192, 8193, and for an empty file 0, 0, 0.
    for (int64_t b = 0; b <= static_cast<int64_t>(size); b += 8192) want.push_back(b);
    want.push_back(static_cast<int64_t>(size));
    EXPECT_EQ(seen, want);
  }
}

TEST(FileCopy, ExactlyOneBlock) {
  TTempDir tmp;
  const std::string src = tmp.Make("a", Pattern(8192));
  std::vector<std::pair<int64_t, int64_t>> seen;
  ASSERT_EQ(FileCopyFeedBk(src, tmp.Path("b"), false, [&](int64_t b, int64_t s) { seen.emplace_back(b, s); }), 0);
  // At an exact multiple of the block size there is one more report before the read that finds the
  // end, so 8192 appears twice: once for that empty block and once as the closing call.
  EXPECT_EQ(seen, (std::vector<std::pair<int64_t, int64_t>>{{0, 8192}, {0, 8192}, {8192, 8192}, {8192, 8192}}));
}

TEST(FileCopy, TimesAttributesAndFolderTarget) {
  TTempDir tmp;
  const std::string src = tmp.Make("src.txt", "hello");
  ::chmod(src.c_str(), 0444);
  ASSERT_EQ(SetFileDates(src, 0, 0, EncodeDate(2005, 6, 7)), 0);
  fs::create_directory(tmp.Path("sub"));
  // A folder as target receives the file under its source name. The true argument makes the copy
  // take over the modification time, which is a whole day and so compares exactly.
  ASSERT_EQ(FileCopyFeedBk(src, tmp.Path("sub"), true, nullptr), 0);
  const std::string dst = tmp.Path("sub/src.txt");
  EXPECT_EQ(ReadAll(dst), "hello");
  TDateTime c, a, m;
  ASSERT_EQ(GetFileDates(dst, c, a, m), 0);
  EXPECT_DOUBLE_EQ(m, EncodeDate(2005, 6, 7));
  struct stat st;
  ASSERT_EQ(::stat(dst.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);  // read-only bit dropped
}

TEST(FileCopy, SameFileByAnyNameIsLeftAlone) {
  TTempDir tmp;
  const std::string src = tmp.Make("a.txt", "precious");
  fs::create_symlink(src, tmp.Path("link.txt"));
  fs::create_hard_link(src, tmp.Path("hard.txt"));
  // Five ways to name the source as its own target, the last being the folder that holds it.
  // Comparing the text would catch only the first, and opening the others for writing would empty
  // the source before it is read.
  const std::string others[] = {src, tmp.Dir() + "/./a.txt", tmp.Path("link.txt"), tmp.Path("hard.txt"),
                                tmp.Dir()};
  for (const std::string& d : others) {
    int calls = 0;
    EXPECT_EQ(FileCopyFeedBk(src, d, false, [&](int64_t, int64_t) { ++calls; }), 0) << d;
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(ReadAll(src), "precious");
  }
}

TEST(FileCopy, FailuresAndAbort) {
  TTempDir tmp;
  // A source that cannot be read raises, whereas a target that cannot be created comes back as a
  // result code.
  EXPECT_THROW(FileCopyFeedBk(tmp.Path("missing"), tmp.Path("x"), false, nullptr), EInOutError);
  fs::create_directory(tmp.Path("dir"));
  EXPECT_THROW(FileCopyFeedBk(tmp.Path("dir"), tmp.Path("x"), false, nullptr), EInOutError);
  const std::string src = tmp.Make("src", Pattern(100000));
  EXPECT_EQ(FileCopyFeedBk(src, tmp.Path("nodir/x"), false, nullptr), fcDestNotCreated);
  // Aborting from the feedback stops the copy, reports it and leaves nothing behind.
  std::vector<int64_t> seen;
  // The request arrives in the report before the third block. That block is still copied, which
  // brings the count to 16384 + 8192 = 24576 for the closing call, and then the partial target is
  // removed. With 100000 bytes the copy would otherwise have gone on to a thirteenth block.
  const int32_t r = FileCopyFeedBk(src, tmp.Path("dst"), false, [&](int64_t b, int64_t) {
    seen.push_back(b);
    if (b == 16384) AbortAnyFileCopying();
  });
  EXPECT_EQ(r, fcAborted);
  EXPECT_FALSE(Exists(tmp.Path("dst")));
  EXPECT_EQ(seen, (std::vector<int64_t>{0, 0, 8192, 16384, 24576}));
  // The flag is cleared by the next copy.
  EXPECT_EQ(FileCopyFeedBk(src, tmp.Path("dst"), false, nullptr), 0);
}

TEST(FileCopy, WriteErrorRemovesPartialTarget) {
  TTempDir tmp;
  const std::string src = tmp.Make("src", Pattern(200000));
  const std::string dst = tmp.Path("dst");
  // A file-size limit in a child process makes the writes fail part-way.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child is needed because a lowered hard limit stays with its process. SIGXFSZ is ignored so
  // that a write past the limit returns an error instead of killing the child. It leaves through
  // _exit, so no destructors run on its copy of the test's objects, and it passes the negated code
  // because an exit status holds only 0 to 255.
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // Six blocks make 49152 bytes and fit, and the seventh crosses the limit, so a partial target
    // exists when the error comes.
    rlimit lim{50000, 50000};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    const int32_t r = FileCopyFeedBk(src, dst, false, nullptr);
    ::_exit(-r);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), -fcWriteError);
  EXPECT_FALSE(Exists(dst));
  EXPECT_EQ(ReadAll(src).size(), 200000u);
}

// ---- trees -----------------------------------------------------------------------------------

namespace {

// src/a.txt, src/sub/b.txt, src/sub/deeper/c.txt, src/.hidden, src/out -> outside folder
void MakeTree(const TTempDir& tmp) {
  fs::create_directories(tmp.Path("src/sub/deeper"));
  fs::create_directories(tmp.Path("outside"));
  tmp.Make("outside/keep.txt", "outside");
  tmp.Make("src/a.txt", "A");
  tmp.Make("src/sub/b.txt", Pattern(20000));
  tmp.Make("src/sub/deeper/c.txt", "C");
  tmp.Make("src/.hidden", "H");
  fs::create_directory_symlink(tmp.Path("outside"), tmp.Path("src/out"));
  // Relative to src/sub this link leads back to src, so a walk that followed it would not end.
  fs::create_directory_symlink("..", tmp.Path("src/sub/loop"));
}

}  // namespace

TEST(FileTree, CopyFollowsNoLinks) {
  TTempDir tmp;
  MakeTree(tmp);
  std::map<std::string, std::pair<int64_t, int32_t>> last;
  // The folders copy and copy/of do not exist yet, so the call has to create the whole target
  // path. The map keeps just the last report for each file.
  ASSERT_TRUE(CopyFileTree(tmp.Path("src"), tmp.Path("copy/of/src"), false,
                           [&](int64_t b, int64_t, const std::string& name, int32_t n) { last[name] = {b, n}; }));
  EXPECT_EQ(ReadAll(tmp.Path("copy/of/src/a.txt")), "A");
  EXPECT_TRUE(ReadAll(tmp.Path("copy/of/src/sub/b.txt")) == Pattern(20000));
  EXPECT_EQ(ReadAll(tmp.Path("copy/of/src/sub/deeper/c.txt")), "C");
  EXPECT_EQ(ReadAll(tmp.Path("copy/of/src/.hidden")), "H");
  // Links are copied as links, never entered.
  EXPECT_TRUE(fs::is_symlink(tmp.Path("copy/of/src/out")));
  EXPECT_EQ(fs::read_symlink(tmp.Path("copy/of/src/out")), tmp.Path("outside"));
  EXPECT_TRUE(fs::is_symlink(tmp.Path("copy/of/src/sub/loop")));
  // Files in name order, counted, each finished with its full size.
  const std::string base = tmp.Path("copy/of/src/");
  // The running number shows the order of the walk: the files of a folder come before its
  // subfolders, and a leading dot sorts before letters. Links get no report, so four entries
  // remain.
  EXPECT_EQ(last[base + ".hidden"], (std::pair<int64_t, int32_t>{1, 1}));
  EXPECT_EQ(last[base + "a.txt"], (std::pair<int64_t, int32_t>{1, 2}));
  EXPECT_EQ(last[base + "sub/b.txt"], (std::pair<int64_t, int32_t>{20000, 3}));
  EXPECT_EQ(last[base + "sub/deeper/c.txt"], (std::pair<int64_t, int32_t>{1, 4}));
  EXPECT_EQ(last.size(), 4u);
}

TEST(FileTree, CopyRefusesItselfAndStopsOnAbort) {
  TTempDir tmp;
  MakeTree(tmp);
  // A target inside the source would keep growing the tree being copied, so it is refused before
  // anything is created.
  EXPECT_FALSE(CopyFileTree(tmp.Path("src"), tmp.Path("src/sub/inner"), false, nullptr));
  EXPECT_FALSE(Exists(tmp.Path("src/sub/inner")));
  EXPECT_FALSE(CopyFileTree(tmp.Path("src"), tmp.Path("src/"), false, nullptr));
  EXPECT_FALSE(CopyFileTree(tmp.Path("src"), tmp.Path("SRC"), false, nullptr));  // same text but for case
  EXPECT_FALSE(Exists(tmp.Path("SRC")));
  // Through a link into the source: still inside it.
  fs::create_directory_symlink(tmp.Path("src/sub"), tmp.Path("alias"));
  EXPECT_FALSE(CopyFileTree(tmp.Path("src"), tmp.Path("alias/x"), false, nullptr));
  EXPECT_FALSE(Exists(tmp.Path("src/sub/x")));
  // An abort in the first file's feedback stops the whole walk.
  int32_t files = 0;
  // The first file is .hidden. Its copy is dropped by the abort, and a.txt must not be started,
  // because a new copy would clear the flag.
  EXPECT_FALSE(CopyFileTree(tmp.Path("src"), tmp.Path("dst"), false,
                            [&](int64_t, int64_t, const std::string&, int32_t n) {
                              files = n;
                              AbortAnyFileCopying();
                            }));
  EXPECT_EQ(files, 1);
  EXPECT_FALSE(Exists(tmp.Path("dst/.hidden")));
  EXPECT_FALSE(Exists(tmp.Path("dst/a.txt")));
}

TEST(FileTree, CopyNeverWritesThroughLinksInTheTarget) {
  TTempDir tmp;
  MakeTree(tmp);
  // The target already has links where the source has the folder sub and the file a.txt. Following
  // either would write into the outside folder. The result is false for these two, but the walk
  // goes on.
  fs::create_directories(tmp.Path("dst"));
  fs::create_directory_symlink(tmp.Path("outside"), tmp.Path("dst/sub"));
  fs::create_symlink(tmp.Path("outside/keep.txt"), tmp.Path("dst/a.txt"));
  EXPECT_FALSE(CopyFileTree(tmp.Path("src"), tmp.Path("dst"), false, nullptr));
  EXPECT_EQ(ReadAll(tmp.Path("outside/keep.txt")), "outside");
  EXPECT_FALSE(Exists(tmp.Path("outside/b.txt")));
  EXPECT_EQ(ReadAll(tmp.Path("dst/.hidden")), "H");  // the rest is still copied
}

TEST(FileTree, DeleteKeepsWhatLinksPointTo) {
  TTempDir tmp;
  MakeTree(tmp);
  fs::create_symlink(tmp.Path("outside/keep.txt"), tmp.Path("src/sub/filelink"));
  // Empty text means success; otherwise the result names the folder that was not deleted, closed
  // with a slash.
  EXPECT_EQ(DelDirTree(tmp.Path("src")), "");
  EXPECT_FALSE(Exists(tmp.Path("src")));
  EXPECT_EQ(ReadAll(tmp.Path("outside/keep.txt")), "outside");
  EXPECT_EQ(DelDirTree(""), "");
  EXPECT_EQ(DelDirTree(tmp.Path("src")), tmp.Path("src/"));  // gone already
  // A link named as the tree is refused and kept, and so is its target.
  fs::create_directory_symlink(tmp.Path("outside"), tmp.Path("viaLink"));
  EXPECT_EQ(DelDirTree(tmp.Path("viaLink")), tmp.Path("viaLink/"));
  EXPECT_TRUE(fs::is_symlink(tmp.Path("viaLink")));
  EXPECT_EQ(ReadAll(tmp.Path("outside/keep.txt")), "outside");
  EXPECT_EQ(DelDirTree("/"), "/");
}

// ---- deleting, trash, searching ---------------------------------------------------------------

TEST(FileSearch, DeleteFilesByMask) {
  TTempDir tmp;
  for (const char* n : {"a.txt", "B.TXT", "c.txt.bak", ".d.txt", "e.dat"}) tmp.Make(n, "x");
  // This folder fits the mask but is no file, and .d.txt is hidden, so both stay. For the link
  // only the name goes, not e.dat.
  fs::create_directory(tmp.Path("f.txt"));
  fs::create_symlink(tmp.Path("e.dat"), tmp.Path("g.txt"));
  EXPECT_EQ(DeleteFiles(tmp.Path("*.txt")), 3);  // a.txt, B.TXT, the link g.txt
  EXPECT_FALSE(Exists(tmp.Path("a.txt")));
  EXPECT_FALSE(Exists(tmp.Path("B.TXT")));
  EXPECT_FALSE(Exists(tmp.Path("g.txt")));
  EXPECT_TRUE(Exists(tmp.Path("e.dat")));
  EXPECT_TRUE(Exists(tmp.Path(".d.txt")));
  EXPECT_TRUE(Exists(tmp.Path("c.txt.bak")));
  EXPECT_TRUE(Exists(tmp.Path("f.txt")));
  EXPECT_EQ(DeleteFiles(tmp.Path("nodir/*.*")), 0);
}

// The mask rules the header states.
TEST(FileSearch, MaskRules) {
  TTempDir tmp;
  for (const char* n : {"x", "x.txt", "x.tar.gz", "xy", "Readme"}) tmp.Make(n, "");
  // The masks follow DOS habits: *.* also takes names without a dot, and a final .* may stand for
  // nothing, so x.* finds x, x.txt and x.tar.gz. A question mark needs one character, so x? finds
  // xy and not x. A final dot is matched as written, hence 0 for "*.". Case is ignored.
  const std::pair<const char*, int32_t> cases[] = {{"*.*", 5}, {"*", 5},   {"x.*", 3},   {"?.*", 3},
                                                   {"x", 1},   {"x?", 1},  {"X.TXT", 1}, {"*.txt", 1},
                                                   {"*.", 0},  {"x*", 4},  {"README.*", 1}};
  for (const auto& [mask, count] : cases) EXPECT_EQ(CountFiles(tmp.Path(mask), false, nullptr), count) << mask;
}

// Listing, counting, deleting and recycling agree on what a file is: links to
// files and dangling links are, folders and links to folders are not (and the
// links are never followed).
TEST(FileSearch, TheWalksAgreeOnLinks) {
  TTempDir tmp;
  // Declared after tmp and therefore destroyed before it, so the function below, which refers to
  // tmp, does not outlive the folder object. The replaced trash folder keeps the test away from
  // the user's own.
  TRestore keep(FileSysServices);
  FileSysServices.TrashDir = [&] { return tmp.Path("Trash"); };
  fs::create_directories(tmp.Path("d/folder"));
  fs::create_directories(tmp.Path("target"));
  tmp.Make("target/keep.txt", "k");
  auto build = [&] {
    tmp.Make("d/plain", "p");
    fs::create_symlink(tmp.Path("d/plain"), tmp.Path("d/to-file"));
    fs::create_symlink(tmp.Path("d/missing"), tmp.Path("d/dangling"));
    fs::create_directory_symlink(tmp.Path("target"), tmp.Path("d/to-folder"));
  };
  build();
  TStringList list;
  ScanFilesToStrList(tmp.Path("d/*"), false, &list, nullptr);
  const std::vector<std::string> files{tmp.Path("d/dangling"), tmp.Path("d/plain"), tmp.Path("d/to-file")};
  EXPECT_EQ(Items(list), files);
  EXPECT_EQ(CountFiles(tmp.Path("d/*"), false, nullptr), 3);
  EXPECT_EQ(DeleteFiles(tmp.Path("d/*")), 3);
  for (const std::string& f : files) EXPECT_EQ(fs::symlink_status(f).type(), fs::file_type::not_found) << f;
  EXPECT_TRUE(fs::is_symlink(tmp.Path("d/to-folder")));
  EXPECT_TRUE(fs::is_directory(tmp.Path("d/folder")));
  EXPECT_TRUE(Exists(tmp.Path("target/keep.txt")));
  // This link survived the deletion, and build would throw on creating it a second time.
  fs::remove(tmp.Path("d/to-folder"));
  build();
  EXPECT_EQ(MoveToRecycleBin(tmp.Path("d/*")), 3);
  EXPECT_TRUE(fs::is_symlink(tmp.Path("d/to-folder")));
  EXPECT_TRUE(Exists(tmp.Path("target/keep.txt")));
}

TEST(FileSearch, RecycleBinFollowsTheTrashLayout) {
  TTempDir tmp;
  TRestore keep(FileSysServices);
  FileSysServices.TrashDir = [&] { return tmp.Path("Trash"); };
  tmp.Make("my file%.txt", "one");
  EXPECT_EQ(MoveToRecycleBin(tmp.Path("*.txt")), 1);
  tmp.Make("my file%.txt", "two");
  EXPECT_EQ(MoveToRecycleBin(tmp.Path("my file%.txt")), 1);
  EXPECT_FALSE(Exists(tmp.Path("my file%.txt")));
  EXPECT_EQ(ReadAll(tmp.Path("Trash/files/my file%.txt")), "one");
  // A name already taken in the trash gets a number, starting with 2, so the first file is not
  // overwritten.
  EXPECT_EQ(ReadAll(tmp.Path("Trash/files/my file%.txt.2")), "two");
  const std::string info = ReadAll(tmp.Path("Trash/info/my file%.txt.trashinfo"));
  // The path is percent-encoded: the blank becomes %20 and the percent sign %25. Since the date is
  // the current time, only its length is checked: 13 for the key, 19 for the stamp and 1 for the
  // line feed, with nothing after it.
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + tmp.Dir() + "/my%20file%25.txt\nDeletionDate=", 0), 0u) << info;
  EXPECT_EQ(info.size(), info.find("DeletionDate=") + 13 + 19 + 1);  // yyyy-mm-ddThh:nn:ss and LF
  EXPECT_EQ(MoveToRecycleBin(tmp.Path("*.none")), 0);
}

TEST(FileSearch, DetectScanAndCount) {
  TTempDir tmp;
  fs::create_directories(tmp.Path("r/b/c"));
  fs::create_directories(tmp.Path("r/a"));
  fs::create_directories(tmp.Path("r/.h"));
  tmp.Make("r/top.dat", "");
  tmp.Make("r/a/one.DAT", "");
  tmp.Make("r/b/c/two.dat", "");
  tmp.Make("r/.h/three.dat", "");
  tmp.Make("r/b/note.txt", "");
  fs::create_directory_symlink(tmp.Path("r"), tmp.Path("r/b/up"));  // a loop if followed
  EXPECT_EQ(FileDetect(tmp.Path("r/TWO.DAT")), tmp.Path("r/b/c/two.dat"));
  EXPECT_EQ(FileDetect(tmp.Path("r/three.dat")), "");  // hidden folders are not searched
  EXPECT_EQ(FileDetect(tmp.Path("r/*.txt")), tmp.Path("r/b/note.txt"));
  EXPECT_EQ(FileDetect(tmp.Path("r/none")), "");

  TStringList list;
  std::vector<std::pair<std::string, int32_t>> visits;
  ScanFilesToStrList(tmp.Path("r/*.dat"), true, &list,
                     [&](const std::string& d, int32_t n) { visits.emplace_back(d, n); });
  EXPECT_EQ(Items(list), (std::vector<std::string>{tmp.Path("r/top.dat"), tmp.Path("r/.h/three.dat"),
                                                   tmp.Path("r/a/one.DAT"), tmp.Path("r/b/c/two.dat")}));
  // Each visit carries the number of files found before that folder is read: 0 at r, then 1 after
  // top.dat, 2 after three.dat and 3 after one.DAT. Folder b adds none, so b/c also starts at 3
  // and the last file makes 4. Unlike FileDetect, this scan enters hidden folders.
  EXPECT_EQ(visits, (std::vector<std::pair<std::string, int32_t>>{{tmp.Path("r/"), 0},
                                                                  {tmp.Path("r/.h/"), 1},
                                                                  {tmp.Path("r/a/"), 2},
                                                                  {tmp.Path("r/b/"), 3},
                                                                  {tmp.Path("r/b/c/"), 3}}));
  EXPECT_EQ(CountFiles(tmp.Path("r/*.dat"), true, nullptr), 4);
  EXPECT_EQ(CountFiles(tmp.Path("r/*.dat"), false, nullptr), 1);
  EXPECT_EQ(CountFiles(tmp.Path("r/*"), false, nullptr), 1);  // folders and links to them are not files
  ScanFilesToStrList(tmp.Path("r/*"), true, nullptr, nullptr);  // no list: nothing happens
}

TEST(FileSearch, LongNamesAndCase) {
  TTempDir tmp;
  fs::create_directories(tmp.Path("Data/Sub"));
  tmp.Make("Data/Sub/File.TXT", "x");
  EXPECT_EQ(DOSToWinPath(tmp.Path("data/SUB/file.txt")), tmp.Path("Data/Sub/File.TXT"));
  EXPECT_EQ(DOSToWinPath(tmp.Path("Data/./Sub/../Sub/File.TXT")), tmp.Path("Data/Sub/File.TXT"));
  // When a part cannot be found, the result is the rest of the path from that part on.
  EXPECT_EQ(DOSToWinPath(tmp.Path("data/missing/file.txt")), "missing/file.txt");

  SetAllFilenameCase(tmp.Path("data"), true);  // the mask's name inside matching folders too
  EXPECT_TRUE(Exists(tmp.Path("DATA/Sub/File.TXT")));
  SetAllFilenameCase(tmp.Path("*"), true);
  EXPECT_TRUE(Exists(tmp.Path("DATA/SUB/FILE.TXT")));
  SetAllFilenameCase(tmp.Path("*"), false);
  EXPECT_TRUE(Exists(tmp.Path("data/sub/file.txt")));
  // A rename that would replace another entry raises and loses nothing.
  tmp.Make("data/sub/File.txt", "other");
  // The lower-case name file.txt is already taken by a different file, which a plain rename would
  // silently replace.
  EXPECT_THROW(SetAllFilenameCase(tmp.Path("data/sub/File.txt"), false), EInOutError);
  EXPECT_EQ(ReadAll(tmp.Path("data/sub/file.txt")), "x");
  EXPECT_EQ(ReadAll(tmp.Path("data/sub/File.txt")), "other");
}

// ---- folders and drives -------------------------------------------------------------------------

TEST(Folders, ExistsEmptyReadOnly) {
  TTempDir tmp;
  EXPECT_TRUE(DirExists(tmp.Dir()));
  EXPECT_TRUE(DirExists(tmp.Dir() + "/"));
  EXPECT_FALSE(DirExists(""));
  EXPECT_FALSE(DirExists(tmp.Path("none")));
  EXPECT_TRUE(DirEmpty(tmp.Dir()));
  EXPECT_TRUE(DirEmpty(tmp.Path("none")));
  // The probe leaves nothing behind and never touches an existing name.
  fs::create_symlink(tmp.Path("target"), tmp.Path("$%$LO%$.$$$"));
  EXPECT_FALSE(DirIsReadOnly(tmp.Dir()));
  // The link dangles, so a probe that opened it for creation would have made this file.
  EXPECT_FALSE(Exists(tmp.Path("target")));
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.Dir()), fs::directory_iterator()), 1);
  EXPECT_FALSE(DirEmpty(tmp.Dir()));
  EXPECT_TRUE(DirIsReadOnly(tmp.Path("none")));
  EXPECT_TRUE(DirIsReadOnly(""));
}

TEST(Folders, DrivesFromTheService) {
  TTempDir tmp;
  TRestore keep(FileSysServices);
  // Only drive 3 has a root that exists. Drive 5 has one that is missing, and the others have
  // none.
  FileSysServices.DriveRoot = [&](int32_t d) { return d == 3 ? tmp.Dir() : d == 5 ? tmp.Path("gone") : ""; };
  TStringList list;
  list.Add("old");
  BuildDriveList(list);
  // The old entry is gone, and F: is listed although its folder is missing: a configured root is
  // enough here, while the type and read-only checks below look at the folder itself.
  EXPECT_EQ(Items(list), (std::vector<std::string>{"D:", "F:"}));
  EXPECT_EQ(GetDiskDriveType(26), drvUnknown);
  EXPECT_EQ(GetDiskDriveType(0), drvNoRootDir);
  EXPECT_EQ(GetDiskDriveType(5), drvNoRootDir);
  const int32_t t = GetDiskDriveType(3);
  EXPECT_TRUE(t == drvFixed || t == drvRamDisk) << t;
  struct statvfs sv;
  ASSERT_EQ(::statvfs(tmp.Dir().c_str(), &sv), 0);
  // Other processes may write to the same disk between the two readings, hence the margin of 64
  // MiB.
  EXPECT_NEAR(static_cast<double>(DiskFreeExtended(3)), static_cast<double>(sv.f_bavail) * sv.f_frsize, 64.0 * 1048576);
  EXPECT_EQ(DiskFreeExtended(0), -1);
  EXPECT_FALSE(DiskIsReadOnly(3));
  EXPECT_TRUE(DiskIsReadOnly(5));
  EXPECT_TRUE(DiskIsReadOnly(0));
}

// ---- system ------------------------------------------------------------------------------------

TEST(System, EnvironmentAndSpecialFolders) {
  TRestore keep(FileSysServices);
  // The list holds the awkward entries: two names that differ only in case, one that merely begins
  // like another, one with an empty name and one with an empty value. A prefix such as PAT must
  // not match, and asking for the empty name finds the entry that starts with an equals sign.
  FileSysServices.Environment = [] {
    return std::vector<std::string>{"PATH=/bin", "Path=/usr/bin", "PATHEXT=.x", "=C:=C:\\", "EMPTY="};
  };
  EXPECT_EQ(GetEnviroVar("path"), "/usr/bin");  // the last match wins
  EXPECT_EQ(GetEnviroVar("PATHEXT"), ".x");
  EXPECT_EQ(GetEnviroVar("PAT"), "");
  EXPECT_EQ(GetEnviroVar("EMPTY"), "");
  EXPECT_EQ(GetEnviroVar(""), "C:=C:\\");
  // The real services are needed again so that the setenv below is seen. Its value v=1 shows that
  // the entry is split at the first equals sign only.
  FileSysServices = LinuxFileSysServices();
  ::setenv("QEL_FILESYS_TEST", "v=1", 1);
  EXPECT_EQ(GetEnviroVar("qel_filesys_test"), "v=1");
  ::unsetenv("QEL_FILESYS_TEST");

  const char* old = std::getenv("TMPDIR");
  // Copied at once, because a later setenv may invalidate the pointer from getenv.
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", "/var/tmp/", 1);
  EXPECT_EQ(GetTempDir(), "/var/tmp/");
  ::setenv("TMPDIR", "relative", 1);
  // A relative TMPDIR is not used, and the fallback is /tmp/.
  EXPECT_EQ(GetTempDir(), "/tmp/");
  if (old) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  FileSysServices.TempDir = nullptr;
  EXPECT_EQ(GetTempDir(), "");
  EXPECT_EQ(GetSystemDir(), "/usr/lib");
  EXPECT_EQ(GetWindowsDir(), "/etc");
}

TEST(System, MemoryStatusMatchesTheKernel) {
  uint64_t total = 0, avail = 0;
  ASSERT_TRUE(GetMemoryStatus(total, avail));
  std::ifstream f("/proc/meminfo");
  std::string key;
  uint64_t kb = 0;
  std::string unit;
  ASSERT_TRUE(f >> key >> kb >> unit);
  ASSERT_EQ(key, "MemTotal:");
  EXPECT_EQ(total, kb * 1024);
  EXPECT_GT(avail, 0u);
  EXPECT_LE(avail, total);
  TRestore keep(FileSysServices);
  // The stub writes 5 before it fails, so a sum of zero shows that the caller gets cleared outputs
  // and not leftovers.
  FileSysServices.MemoryStatus = [](uint64_t& t, uint64_t&) { t = 5; return false; };
  EXPECT_FALSE(GetMemoryStatus(total, avail));
  EXPECT_EQ(total + avail, 0u);
}

TEST(System, InventPasswordShapes) {
  const std::string vowels = "aeiouy", consonants = "bcdfghjklmnpqrstvwxz";
  const uint32_t seed = RandSeed;
  for (int32_t len : {-5, 2, 4, 5, 6, 7, 10, 11, 14, 20}) {
    const int32_t want = std::clamp(len, 4, 14);
    for (int rep = 0; rep < 20; ++rep) {
      const std::string pw = InventPassword(len);
      ASSERT_EQ(static_cast<int32_t>(pw.size()), want) << len;
      // The two digits start at index 6 or, in a shorter password, fill the last two places:
      // length 10 has them at 6 and 7, length 7 at 5 and 6.
      const size_t at = std::min<size_t>(6, pw.size() - 2);
      std::string letters = pw;
      ASSERT_TRUE(pw[at] >= '0' && pw[at] <= '9' && pw[at + 1] >= '0' && pw[at + 1] <= '9') << pw;
      letters.erase(at, 2);
      size_t i = 0;
      // Without the digits the letters form pairs of consonant and vowel. An odd length puts one
      // vowel in front, so length 7 has five letters: a vowel and two pairs.
      if (want % 2) {
        EXPECT_NE(vowels.find(letters[i++]), std::string::npos) << pw;
      }
      for (; i < letters.size(); i += 2) {
        EXPECT_NE(consonants.find(letters[i]), std::string::npos) << pw;
        EXPECT_NE(vowels.find(letters[i + 1]), std::string::npos) << pw;
      }
    }
  }
  EXPECT_EQ(RandSeed, seed);  // the shared generator is not touched
}

TEST(System, InventPasswordCapitalsAndSymbols) {
  int upper = 0, lower = 0, symbols = 0, total = 0;
  for (int rep = 0; rep < 400; ++rep) {
    const std::string pw = InventPassword(14, true, false);
    for (char c : pw) {
      upper += c >= 'A' && c <= 'Z';
      lower += c >= 'a' && c <= 'z';
    }
    const std::string sp = InventPassword(14, false, true);
    for (size_t i = 0; i < sp.size(); ++i) {
      symbols += std::string_view("_!$%#=").find(sp[i]) != std::string_view::npos;
      ++total;
    }
    ASSERT_EQ(sp.size(), 14u);
  }
  // 4800 letters, half of them capitals; 5600 characters, 1/5 * 6/16 of them symbols.
  EXPECT_NEAR(upper / double(upper + lower), 0.5, 0.04);
  // The expected share is 0.075. For 5600 independent draws the standard deviation is about
  // 0.0035, so the margin of 0.02 makes a chance failure very unlikely.
  EXPECT_NEAR(symbols / double(total), 0.2 * 6 / 16, 0.02);
  TRestore keep(FileSysServices);
  // Without random bytes the call must raise instead of returning a password.
  FileSysServices.RandomBytes = [](void*, size_t) { return false; };
  EXPECT_THROW(InventPassword(8), EQELFileSysError);
}
